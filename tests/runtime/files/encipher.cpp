// Writes TEXT into the enciphered FILE, for openssl_reads_our_file:  encipher FILE TEXT

#include "runtime/files/file_windows_crypt.h"

int main(int argc, char** argv) {
    return argc == 3 && CFileWindowsCrypt(argv[1], E_FileMode::Write).write(asBytes(argv[2])) > 0 ? 0 : 1;
}
