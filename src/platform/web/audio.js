// The wave-out device's audio thread: plays the show's looping 16-bit stereo buffer straight from
// the module's shared memory and counts the frames it hands to the output. The control block
// (waveout.cpp, AudioShared) is eight 32-bit words: generation, buffer address, buffer bytes,
// looping, playing, frames consumed, the generation they count, latency in frames (page).
class QuorvexOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.words = null;
    this.port.onmessage = (event) => {
      const { memory, control, rate } = event.data;
      this.words = new Int32Array(memory);
      this.samples = new Int16Array(memory);
      this.control = control >> 2;
      this.step = rate / sampleRate;  // buffer frames per output frame
      this.generation = -1;
      this.position = 0;
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
    if (!this.words) return true;  // silence until the device opens
    const words = this.words, c = this.control;
    const generation = Atomics.load(words, c);
    if (generation !== this.generation) {
      this.generation = generation;
      this.position = 0;
    }
    if (Atomics.load(words, c + 4)) {
      const first = Atomics.load(words, c + 1) >> 1;  // the buffer as 16-bit samples
      const frames = Atomics.load(words, c + 2) >> 2;
      const looping = Atomics.load(words, c + 3) !== 0;
      for (let i = 0; i < left.length; i++) {
        let frame = Math.floor(this.position);
        if (frames === 0 || (!looping && frame >= frames)) {
          left[i] = right[i] = 0;
          continue;
        }
        const s = first + 2 * (frame % frames);
        left[i] = this.samples[s] / 32768;
        right[i] = this.samples[s + 1] / 32768;
        this.position += this.step;
      }
    } else {
      left.fill(0);
      right.fill(0);
    }
    Atomics.store(words, c + 5, Math.floor(this.position));
    Atomics.store(words, c + 6, generation);
    return true;
  }
}

registerProcessor('quorvex-output', QuorvexOutput);
