#!/usr/bin/env bash
# scripts/capture-farm against a single capture, at a low frame rate:
#  - three local segments into a folder: frames, frames.tsv and audio.wav byte for byte the single
#    capture's (from the start with its loading bar, and a stretch with --from and --until);
#  - three local segments into an MP4: as many frames as the single capture, its duration, and the
#    sound as long as the pictures;
#  - a segment that fails once is tried again; one that fails twice stops the run with one line
#    naming it, and nothing half-joined is left;
#  - over ssh: when an sshd of our own can run (in a mount namespace of its own, on 127.0.0.1 with
#    keys made for the test), two hosts of a login file, both this machine.
#   capture_farm.sh QUORVEX_BINARY FARM_SCRIPT WORK_FOLDER
set -u
quorvex=$(realpath "$1")
farm=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
fail=0
check() {  # check WHAT COMMAND...: runs the command, reports the result
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}
export QUORVEX=$quorvex

# Folder, from the start (the loading bar is in the first segment).
"$quorvex" --capture "$work/single/" --fps 4 --until 0x300 --quiet || { echo "the single capture failed"; exit 1; }
"$farm" "$work/farm/" --segments 3 --fps 4 --until 0x300 2>"$work/farm.err"
check "three segments into a folder end with status 0" test $? -eq 0
cat "$work/farm.err"
check "the folder is the single capture's, byte for byte" diff -r "$work/single" "$work/farm"
check "three segments were captured" test "$(grep -c 'segment [0-9] took' "$work/farm.err")" -eq 3
check "no work folder is left" test -z "$(find "$work" -maxdepth 1 -name '.capture-farm.*')"

# Folder, a stretch; and an earlier capture in the folder is replaced.
"$quorvex" --capture "$work/single-stretch/" --fps 4 --from 0x0110 --until 0x0318 --quiet
"$farm" "$work/farm/" --segments 3 --fps 4 --from 1:16 --until 0x0318 2>"$work/farm2.err"
check "a stretch in three segments ends with status 0" test $? -eq 0
cat "$work/farm2.err"
check "the stretch is the single capture's, byte for byte" diff -r "$work/single-stretch" "$work/farm"

# MP4: frames, duration and sound.
frames=$(($(wc -l <"$work/single/frames.tsv") - 1))
"$farm" "$work/farm.mp4" --segments 3 --fps 4 --until 0x300 2>"$work/mp4.err"
check "three segments into an MP4 end with status 0" test $? -eq 0
cat "$work/mp4.err"
probe() { ffprobe -v error -select_streams "$1" -show_entries "$2" -of csv=p=0 "$work/farm.mp4"; }
packets=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$work/farm.mp4")
check "the MP4 has the single capture's $frames frames (it has $packets)" test "$packets" = "$frames"
video=$(probe v stream=duration)
sound=$(probe a stream=duration)
echo "video $video s, sound $sound s, $frames frames at 4 per second"
check "the video lasts frames / fps" awk -v d="$video" -v f="$frames" 'BEGIN { exit !(d > f / 4 - 0.01 && d < f / 4 + 0.01) }'
check "the sound lasts as long as the video (AAC's padding aside)" awk -v a="$sound" -v v="$video" 'BEGIN { exit !(a > v - 0.05 && a < v + 0.1) }'
check "H.264 and AAC" test "$(probe v stream=codec_name)-$(probe a stream=codec_name)" = "h264-aac"

# A segment that fails once is tried again; one that always fails stops the run.
cat >"$work/flaky" <<EOF
#!/usr/bin/env bash
# Fails the segment from 0x0100 on: once when a marker is missing, always when FAIL_ALWAYS is set.
case " \$* " in
  *" --from 0x0100 "*)
    if [ -n "\${FAIL_ALWAYS:-}" ] || [ ! -e "$work/failed-once" ]; then
      touch "$work/failed-once"; echo "quorvex: made to fail" >&2; exit 1
    fi ;;
esac
exec "$quorvex" "\$@"
EOF
chmod +x "$work/flaky"
rm -rf "$work/farm"
QUORVEX=$work/flaky "$farm" "$work/farm/" --segments 3 --fps 4 --until 0x300 2>"$work/retry.err"
check "a segment that failed once is tried again" test $? -eq 0
cat "$work/retry.err"
check "and the folder is still the single capture's" diff -r "$work/single" "$work/farm"
rm -rf "$work/farm" "$work/failed-once"
FAIL_ALWAYS=1 QUORVEX=$work/flaky "$farm" "$work/farm/" --segments 3 --fps 4 --until 0x300 2>"$work/fail.err"
status=$?
cat "$work/fail.err"
check "a segment that fails twice stops the run" test "$status" -ne 0
check "with one line (after the one that says what it does)" test "$(grep -vc ' segments of ' "$work/fail.err")" -eq 1
check "naming the segment" grep -q "segment 1 (0x0100-" "$work/fail.err"
check "and nothing of the output" test ! -e "$work/farm"
check "nor a work folder" test -z "$(find "$work" -maxdepth 1 -name '.capture-farm.*')"

# A login file naming this machine only (":"): its segments are not sent back, they are moved.
printf '1/:\n' >"$work/here"
rm -rf "$work/farm"
"$farm" "$work/farm/" --segments 3 --sshloginfile "$work/here" --fps 4 --until 0x300 2>"$work/here.err"
check "three segments on this machine as a login file's host end with status 0" test $? -eq 0
cat "$work/here.err"
check "and the folder is the single capture's" diff -r "$work/single" "$work/farm"

# Over ssh, when an sshd of our own can run without changing the system.
if [ "$(id -u)" -eq 0 ] && command -v sshd >/dev/null && command -v rsync >/dev/null &&
   unshare --mount true 2>/dev/null; then
  ssh_dir=$work/ssh
  mkdir -p "$ssh_dir"
  ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/user_key"
  cp "$ssh_dir/user_key.pub" "$ssh_dir/authorized_keys"
  port=$((22000 + RANDOM % 2000))
  cat >"$ssh_dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PidFile $ssh_dir/sshd.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AcceptEnv *
EOF
  # A private /run for sshd's privilege separation folder; nothing outside the namespace changes.
  unshare --mount --propagation private bash -c \
    "mount -t tmpfs none /run && mkdir -m 755 /run/sshd && exec /usr/sbin/sshd -D -e -f '$ssh_dir/sshd_config'" \
    2>"$ssh_dir/sshd.log" &
  sshd_pid=$!
  export PARALLEL_SSH="ssh -i $ssh_dir/user_key -p $port -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes"
  for _ in $(seq 50); do $PARALLEL_SSH root@127.0.0.1 true 2>/dev/null && break; sleep 0.2; done
  if $PARALLEL_SSH root@127.0.0.1 true 2>/dev/null; then
    printf '1/root@127.0.0.1\n1/root@localhost\n1/:\n' >"$ssh_dir/hosts"
    rm -rf "$work/farm"
    "$farm" "$work/farm/" --segments 3 --sshloginfile "$ssh_dir/hosts" --fps 4 --until 0x300 2>"$work/ssh.err"
    check "three segments over ssh end with status 0" test $? -eq 0
    cat "$work/ssh.err"
    check "the folder over ssh is the single capture's, byte for byte" diff -r "$work/single" "$work/farm"
    check "the hosts did the work" grep -q "took .* on root@" "$work/ssh.err"
  else
    echo "skipped: the test's own sshd did not start"
    cat "$ssh_dir/sshd.log"
  fi
  kill "$sshd_pid" 2>/dev/null
  wait "$sshd_pid" 2>/dev/null
else
  echo "skipped: the ssh path (needs root, sshd, rsync and mount namespaces)"
fi

[ "$fail" -eq 0 ] && echo "capture-farm: all checks passed" && rm -rf "$work"
exit "$fail"
