/* A stand-in for a full-screen Windows game: a borderless popup window that
 * covers the primary monitor, stays topmost, takes the foreground and writes
 * every key and click it receives, one line each, to the file named by its
 * first argument:
 *   ready
 *   key <virtual-key code in decimal>
 *   click <x> <y>
 *   focus gained | focus lost
 * Lines are flushed at once, so a test can read the file while it runs. */
#include <stdio.h>
#include <windows.h>

static FILE *out;

static void note(const char *fmt, int a, int b) {
    fprintf(out, fmt, a, b);
    fputc('\n', out);
    fflush(out);
}

static LRESULT CALLBACK on_message(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (!(lp & (1L << 30))) note("key %d", (int)wp, 0);
        return 0;
    case WM_LBUTTONDOWN:
        note("click %d %d", (short)LOWORD(lp), (short)HIWORD(lp));
        return 0;
    case WM_SETFOCUS:
        note("focus gained", 0, 0);
        return 0;
    case WM_KILLFOCUS:
        note("focus lost", 0, 0);
        return 0;
    case WM_ERASEBKGND: {
        RECT r;
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        GetClientRect(w, &r);
        FillRect((HDC)wp, &r, green);
        DeleteObject(green);
        return 1;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

int main(int argc, char **argv) {
    out = argc > 1 ? fopen(argv[1], "wb") : stdout;
    if (!out) return 2;
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = on_message;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.lpszClassName = L"HolvaneStandInGame";
    if (!RegisterClassW(&wc)) return 3;
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HWND w = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"holvane-e2e-wine-game", WS_POPUP | WS_VISIBLE, 0, 0,
                             width, height, NULL, NULL, wc.hInstance, NULL);
    if (!w) return 4;
    ShowWindow(w, SW_SHOW);
    SetForegroundWindow(w);
    SetFocus(w);
    note("ready", 0, 0);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
