// The input is an enciphered file as found on the disk.

#include "fuzz/fuzz.h"
#include "platform/file.h"
#include "runtime/files/file_windows_crypt.h"
#include "support/scratch.h"

// Reads the file, overwrites one byte through the same class and compares the result with a change
// made to the plain content in memory.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so one folder serves all inputs and the file is overwritten each time.
    static const ScratchFolder folder;
    const std::filesystem::path path = folder / "file_crp";
    const std::string name = platform::pathText(path);
    const std::string_view input = asText({data, size});
    writeFile(path, input);

    std::string content = CFileWindowsCrypt(name, E_FileMode::Read).readAll();
    require(content.size() <= size, "the content is no longer than its file");
    require(readFile(path) == input, "reading changes nothing");

    bool opened = false;
    {
        CFileWindowsCrypt file(name, E_FileMode::ReadWrite);
        opened = file.isOpen();
        // The last input byte serves as a signed offset, so 0xFF asks for -1. The expected content
        // follows tell(), wherever the seek ended.
        file.seek(size > 0 ? static_cast<std::int8_t>(input.back()) : 0, E_SeekOrigin::Start);
        // A position past the end fills the gap with NULs: 4 bytes and position 10 give 11 bytes.
        content.resize(std::max(content.size(), file.tell() + 1));
        content[file.tell()] = 'x';
        file.write(asBytes("x"));
    }
    if (opened) {
        require(CFileWindowsCrypt(name, E_FileMode::Read).readAll() == content, "a change is read back");
    } else {
        require(readFile(path) == input, "a refused file stays untouched");
    }
    return 0;
}
