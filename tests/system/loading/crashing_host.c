/* Loads the library, starts it if there is an argument, and crashes. */

#include <qor/communication.h>
#include <windows.h>

typedef int(QOR_CALL* Init)(const char*, const char*);

int main(int argc, char** argv) {
    const HMODULE library = LoadLibraryA("QORCommunication.dll");
    volatile int* volatile nowhere = NULL;
    (void)argv;
    if (library == NULL || (argc > 1 && ((Init)(void (*)(void))GetProcAddress(library, "_init@8"))(NULL, NULL) != 0)) {
        return 1;
    }
    return *nowhere;
}
