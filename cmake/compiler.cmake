# Language level, code generation and sanitizers for everything that is built here.

set(QOR_SANITIZERS "" CACHE STRING "Value of -fsanitize=, or empty")
option(QOR_FUZZ "Instrument for libFuzzer and link the fuzz targets with it" OFF)

set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG "-g1")

# Programs land beside the library, where Windows looks for a DLL first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

if(WIN32)
    set(QOR_PLATFORM windows)
    add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
    # Without a futex, the semaphore that libstdc++ 12 builds on atomics loses wake-ups. A std::stop_callback waits
    # on one when it is destroyed while it runs, and would then hang.
    add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)
    # SSE arithmetic rounds like the 64-bit build; the x87 unit would not.
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-msse2;-mfpmath=sse>")
    add_link_options(-static)
else()
    set(QOR_PLATFORM posix)
endif()

if(QOR_SANITIZERS)
    add_compile_options(-fsanitize=${QOR_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
    add_link_options(-fsanitize=${QOR_SANITIZERS})
endif()
if(QOR_FUZZ)
    add_compile_options(-O1 -fsanitize=fuzzer-no-link)
endif()

# Linked privately by every target of our own, and by none of a dependency.
add_library(qor_warnings INTERFACE)
target_compile_options(qor_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wpedantic -Wshadow -Werror>
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>)
