/*
 * A host built as a Visual Studio project builds one: with Microsoft's ABI, linked with /SAFESEH against the import
 * library in Microsoft's format. It needs no C runtime: besides kernel32.dll, it uses the library's header and the
 * compiler's own.
 *
 * It starts the library, lists the instruments and stops it. The exit code is the number of the step that failed,
 * or 0.
 */
#include <qor/communication.h>
#include <stddef.h>

/* What the host calls in kernel32.dll, whose import library is made from kernel32.def. */
#define STD_ERROR_HANDLE ((uint32_t)-12)
__declspec(dllimport) void* __stdcall GetStdHandle(uint32_t kind);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, uint32_t size, uint32_t* written,
                                              void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(uint32_t code);

/* Not local: the compiler would fill a local structure with memset(), which a program without a C runtime lacks. */
static const QOR_IpAddress kAddress = {{127, 0, 0, 1}};
static const QOR_LinkOptions kNoLinks = {0, 0, 0, 0}; /* USB off, and nothing else on: no instrument is in reach */
static const QOR_InitOptions kOptions = {{{127, 0, 0, 1}}, 0, 0, 0, 0};
static const char kEmptyList[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Instruments />";

static void say(const char* text, uint32_t length) {
    uint32_t written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length, &written, NULL);
}

static void sayText(const char* text) {
    uint32_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    say(text, length);
}

static void sayNumber(int number) {
    char digits[12];
    uint32_t start = sizeof digits;
    uint32_t rest = number < 0 ? 0u - (uint32_t)number : (uint32_t)number;
    do {
        digits[--start] = (char)('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (number < 0) {
        digits[--start] = '-';
    }
    say(digits + start, sizeof digits - start);
}

static int returned(const char* call, int result, int expected) {
    if (result != expected) {
        sayText(call);
        sayText(" returned ");
        sayNumber(result);
        sayText(" in place of ");
        sayNumber(expected);
        sayText("\n");
    }
    return result == expected;
}

/* The document of an empty list, and zeros to the end of the buffer. */
static int listsNothing(const char* list, uint32_t size, uint32_t length) {
    int matches = length == sizeof kEmptyList - 1;
    for (uint32_t i = 0; i < size && matches; ++i) {
        matches = list[i] == (i < length ? kEmptyList[i] : '\0');
    }
    if (!matches) {
        sayText("The instrument list is ");
        say(list, length < size ? length : size);
        sayText("\n");
    }
    return matches;
}

int main(void) {
    static char list[1024];
    uint32_t length = 0;
    for (uint32_t i = 0; i < sizeof list; ++i) {
        list[i] = '?';
    }

    if (!returned("deInit", deInit(), QOR_ERROR_NOT_INITIALIZED)) {
        return 1;
    }
    if (!returned("init2", init2(NULL, NULL, kAddress, kNoLinks), QOR_OK)) {
        return 2;
    }
    if (!returned("init3", init3(NULL, NULL, &kOptions, sizeof kOptions), QOR_ERROR_ALREADY_INITIALIZED)) {
        return 3;
    }
    if (!returned("listAllInstruments", listAllInstruments(list, sizeof list, &length), QOR_OK)) {
        return 4;
    }
    if (!listsNothing(list, sizeof list, length)) {
        return 5;
    }
    return returned("deInit", deInit(), QOR_OK) ? 0 : 6;
}

/* What the C runtime would do around main(). */
void mainCRTStartup(void) {
    ExitProcess((uint32_t)main());
}
