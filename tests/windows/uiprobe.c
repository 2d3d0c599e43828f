/* uiprobe: the end-to-end tests' hand on the programs' real windows, through the platform's own
   messages only (FindWindow, GetDlgItem, WM_GETTEXT, BM_CLICK), as another program of the desktop.
     uiprobe wait CAPTION SECONDS                 a top-level window of that caption appears
     uiprobe text CAPTION ID SECONDS              prints the control's text once it has one
     uiprobe expect CAPTION ID TEXT SECONDS       the control's text becomes TEXT
     uiprobe click CAPTION ID                     clicks the button
     uiprobe type CAPTION ID TEXT                 sets the edit's text, as typing it would
     uiprobe key CAPTION ID VK [ctrl|shift|ctrl+shift SHOWN]
                                                  a key press (virtual-key code) to the control, with
                                                  those keys held down until control SHOWN is shown
     uiprobe post CAPTION MSG WPARAM LPARAM       posts a message to the window, shown or hidden
     uiprobe list CAPTION                         prints every descendant: id, class, shown, text
     uiprobe open DEVICE                          opens "\\.\DEVICE" and prints "opened" or the error
   A control is found by its id among all the window's descendants (a property sheet's pages).
   Exit 0 on success, 1 when the deadline passes (with what was seen), 2 on a usage error. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HWND Find(const char* caption, DWORD seconds) {
    DWORD deadline = GetTickCount() + seconds * 1000;
    for (;;) {
        HWND h = FindWindowA(NULL, caption);
        if (h && IsWindowVisible(h)) return h;
        if ((LONG)(GetTickCount() - deadline) >= 0) return NULL;
        Sleep(100);
    }
}

struct Search {
    int id;
    HWND found;
};

static BOOL CALLBACK Match(HWND h, LPARAM param) {
    struct Search* s = (struct Search*)param;
    /* Pages of a sheet that are not shown keep their controls: the one shown is meant. */
    if (GetDlgCtrlID(h) != s->id || !IsWindowVisible(h)) return TRUE;
    s->found = h;
    return FALSE;
}

static BOOL CALLBACK Print(HWND h, LPARAM param) {
    char cls[64], text[128];
    (void)param;
    GetClassNameA(h, cls, sizeof cls);
    GetWindowTextA(h, text, sizeof text);
    printf("%d\t%s\t%s\t%s\n", GetDlgCtrlID(h), cls, IsWindowVisible(h) ? "shown" : "hidden", text);
    return TRUE;
}

static HWND Control(HWND top, int id) {
    struct Search s = {id, NULL};
    EnumChildWindows(top, Match, (LPARAM)&s);
    return s.found;
}

/* The control once it is there and shown, for up to ten seconds. */
static HWND Await(HWND top, int id) {
    DWORD deadline = GetTickCount() + 10000;
    HWND c;
    while (!(c = Control(top, id)) && (LONG)(GetTickCount() - deadline) < 0)
        Sleep(100);
    return c;
}

static void TextOf(HWND top, int id, char* text, int size) {
    HWND c = Control(top, id);
    text[0] = 0;
    if (c) SendMessageTimeoutA(c, WM_GETTEXT, (WPARAM)size, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, NULL);
}

/* A key posted to the control. Held keys are the program's own key state, which a posted message
   does not carry: this thread shares the program's input state (AttachThreadInput) and holds them
   down until the key's effect, control `shown` of the window, is there (ten seconds at most). */
static int Press(HWND top, HWND c, UINT vk, int ctrl, int shift, int shown) {
    DWORD owner = GetWindowThreadProcessId(c, NULL);
    BYTE keys[256];
    int held = (ctrl || shift) && AttachThreadInput(GetCurrentThreadId(), owner, TRUE);
    int done = 1;
    if (held) {
        GetKeyboardState(keys);
        keys[VK_CONTROL] = ctrl ? 0x80 : 0;
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(keys);
    }
    PostMessageA(c, WM_KEYDOWN, vk, 1);
    PostMessageA(c, WM_KEYUP, vk, 0xC0000001);
    if (held) {
        done = Await(top, shown) != NULL;
        keys[VK_CONTROL] = keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);
        AttachThreadInput(GetCurrentThreadId(), owner, FALSE);
    }
    return done;
}

int main(int argc, char** argv) {
    char text[512];
    if (argc == 4 && strcmp(argv[1], "wait") == 0) {
        if (Find(argv[2], (DWORD)atoi(argv[3]))) return 0;
        fprintf(stderr, "uiprobe: no window \"%s\"\n", argv[2]);
        return 1;
    }
    if ((argc == 5 && strcmp(argv[1], "text") == 0) || (argc == 6 && strcmp(argv[1], "expect") == 0)) {
        int expect = argc == 6;
        DWORD seconds = (DWORD)atoi(argv[argc - 1]);
        DWORD deadline = GetTickCount() + seconds * 1000;
        HWND top = Find(argv[2], seconds);
        if (!top) {
            fprintf(stderr, "uiprobe: no window \"%s\"\n", argv[2]);
            return 1;
        }
        for (;;) {
            TextOf(top, atoi(argv[3]), text, sizeof text);
            if (expect ? strcmp(text, argv[4]) == 0 : text[0] != 0) {
                printf("%s\n", text);
                return 0;
            }
            if ((LONG)(GetTickCount() - deadline) >= 0) break;
            Sleep(100);
        }
        fprintf(stderr, "uiprobe: control %s of \"%s\" reads \"%s\"\n", argv[3], argv[2], text);
        return 1;
    }
    if (argc == 4 && strcmp(argv[1], "click") == 0) {
        HWND top = Find(argv[2], 10);
        HWND c = top ? Await(top, atoi(argv[3])) : NULL;
        if (!c) {
            fprintf(stderr, "uiprobe: no button %s in \"%s\"\n", argv[3], argv[2]);
            return 1;
        }
        PostMessageA(c, BM_CLICK, 0, 0);
        return 0;
    }
    if (argc == 5 && strcmp(argv[1], "type") == 0) {
        HWND top = Find(argv[2], 10);
        HWND c = top ? Await(top, atoi(argv[3])) : NULL;
        if (!c) {
            fprintf(stderr, "uiprobe: no edit %s in \"%s\"\n", argv[3], argv[2]);
            return 1;
        }
        /* The edit tells its parent of the change (EN_CHANGE) as it does for typing. */
        SendMessageTimeoutA(c, WM_SETTEXT, 0, (LPARAM)argv[4], SMTO_ABORTIFHUNG, 5000, NULL);
        return 0;
    }
    if ((argc == 5 || argc == 7) && strcmp(argv[1], "key") == 0) {
        HWND top = Find(argv[2], 10);
        HWND c = top ? Await(top, atoi(argv[3])) : NULL;
        UINT vk = (UINT)strtoul(argv[4], NULL, 0);
        const char* held = argc == 7 ? argv[5] : "";
        if (argc == 7 && strcmp(held, "ctrl") != 0 && strcmp(held, "shift") != 0 &&
            strcmp(held, "ctrl+shift") != 0) {
            fprintf(stderr, "uiprobe: no such keys to hold: \"%s\"\n", held);
            return 2;
        }
        if (!c) {
            fprintf(stderr, "uiprobe: no control %s in \"%s\"\n", argv[3], argv[2]);
            return 1;
        }
        if (!Press(top, c, vk, strstr(held, "ctrl") != NULL, strstr(held, "shift") != NULL,
                   argc == 7 ? atoi(argv[6]) : 0)) {
            fprintf(stderr, "uiprobe: after the key no control %s is shown in \"%s\"\n", argv[6], argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc == 6 && strcmp(argv[1], "post") == 0) {
        HWND h = FindWindowA(NULL, argv[2]);
        if (!h) {
            fprintf(stderr, "uiprobe: no window \"%s\"\n", argv[2]);
            return 1;
        }
        PostMessageA(h, (UINT)strtoul(argv[3], NULL, 0), (WPARAM)strtoul(argv[4], NULL, 0),
                     (LPARAM)strtoul(argv[5], NULL, 0));
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "list") == 0) {
        HWND top = Find(argv[2], 10);
        if (!top) return 1;
        EnumChildWindows(top, Print, 0);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "open") == 0) {
        HANDLE h;
        snprintf(text, sizeof text, "\\\\.\\%s", argv[2]);
        h = CreateFileA(text, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                        OPEN_EXISTING, 0, NULL);
        if (h == INVALID_HANDLE_VALUE) {
            printf("error %lu\n", GetLastError());
            return 0;
        }
        printf("opened\n");
        CloseHandle(h);
        return 0;
    }
    fprintf(stderr, "usage: uiprobe wait|text|expect|click|type|key|post|list|open ...\n");
    return 2;
}
