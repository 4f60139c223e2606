/* A stand-in for a Windows program whose command lines a test reads back: it appends its
 * own command line, as Windows gave it, in UTF-8, as one line of the file named by
 * RECORD_TO, and ends with the exit status RECORD_EXIT (0 when unset). It changes nothing
 * else. Built by the test with the mingw-w64 compiler:
 *   x86_64-w64-mingw32-gcc -municode -O2 -o icacls.exe record_command.c
 */
#include <stdlib.h>
#include <windows.h>

int wmain(void) {
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"RECORD_TO", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 120; /* nowhere to record: the test sees a failing command */
    }
    const wchar_t* line = GetCommandLineW();
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, NULL, 0, NULL, NULL);
    char* text = malloc((size_t)size);
    if (text == NULL) {
        return 121;
    }
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text, size, NULL, NULL);
    text[size - 1] = '\n'; /* the terminating zero becomes the line's end */
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return 122;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, text, (DWORD)size, &written, NULL) && written == (DWORD)size;
    CloseHandle(file);
    free(text);
    if (!ok) {
        return 123;
    }
    wchar_t status[16];
    length = GetEnvironmentVariableW(L"RECORD_EXIT", status, 16);
    return length > 0 && length < 16 ? _wtoi(status) : 0;
}
