// Our stand-ins for the Win32 kernel and windowing names the show calls.
// Only the names and constants the show uses are declared; the values are the public Win32 ones.
// Implemented in kernel.cpp (heap, counter, threads, process) and window.cpp (window, queue, box).
#pragma once
#include <cstddef>
#include <cstdint>

// Declares the Win32 types, structures, message and flag constants and kernel and windowing
// functions the program calls, so its Windows-style code compiles against these declarations.
// Integer types are fixed-width, and WPARAM, LPARAM and LRESULT are as wide as a pointer. Handles
// are opaque pointers, and WINAPI and CALLBACK expand to nothing, so no calling convention is
// attached. TRUE and FALSE are defined only if no earlier header defined them.
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef uint32_t HRESULT_T;

// Each incomplete struct makes a distinct pointer type, so an HWND and an HINSTANCE do not convert
// into each other, while the void* handles below do.
struct HWND__;
struct HINSTANCE__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef void* HICON;
typedef void* HCURSOR;
typedef void* HBRUSH;
typedef void* HMENU;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define WINAPI
#define CALLBACK

// QuadPart shares storage with the two halves; on a little-endian target a QuadPart of 0x100000002
// reads as LowPart 2 and HighPart 1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
};

struct RECT {
    LONG left, top, right, bottom;
};
struct POINT {
    LONG x, y;
};

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// Messages
#define WM_DESTROY 0x0002
#define WM_ACTIVATE 0x0006
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ACTIVATEAPP 0x001C
// window.cpp posts key messages with a virtual key in wParam and sets 0x40000000 in lParam for a
// key repeat.
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102

#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20

// PeekMessageA either leaves the message it reports in the queue or takes it out.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

// Unsigned, since the top bit is set and the value does not fit a signed 32-bit int.
#define WS_POPUP 0x80000000u
#define WS_VISIBLE 0x10000000u

#define SW_HIDE 0
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

#define MB_OK 0x00000000u

#define HEAP_ZERO_MEMORY 0x00000008u

#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID);

// Kernel
HMODULE GetModuleHandleA(LPCSTR name);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
HANDLE CreateThread(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, DWORD* threadId);
BOOL SetThreadPriority(HANDLE thread, int priority);
BOOL CloseHandle(HANDLE handle);
void Sleep(DWORD milliseconds);
// [[noreturn]] lets callers place no code after the call.
[[noreturn]] void ExitProcess(UINT exitCode);

// Windowing
WORD RegisterClassA(const WNDCLASSA* windowClass);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
int ShowCursor(BOOL show);
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DestroyWindow(HWND window);
BOOL ValidateRect(HWND window, const RECT* rect);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
