# Provides qor_boost (Thread, Chrono, Filesystem) in both builds, and libusb on Linux.
# scripts/setup installs what is needed.

find_package(Threads REQUIRED)

if(NOT WIN32)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(libusb REQUIRED IMPORTED_TARGET libusb-1.0)
    find_package(Boost 1.81 CONFIG REQUIRED COMPONENTS thread chrono filesystem)
    find_package(OpenSSL 3 REQUIRED)
    add_library(qor_boost INTERFACE)
    target_link_libraries(qor_boost INTERFACE Boost::thread Boost::chrono Boost::filesystem Threads::Threads)
    return()
endif()

# Debian has no Boost built for MinGW, so it is compiled here from Debian's source package.
set(cache "$ENV{XDG_CACHE_HOME}")
if(NOT cache)
    set(cache "$ENV{HOME}/.cache")
endif()
set(QOR_BOOST_SOURCE_DIR "${cache}/qorcommunication/boost" CACHE PATH "Boost 1.81: a folder with boost/ and libs/")
if(NOT EXISTS ${QOR_BOOST_SOURCE_DIR}/libs/thread/src/future.cpp)
    message(FATAL_ERROR "No Boost sources in ${QOR_BOOST_SOURCE_DIR}: run scripts/setup win32")
endif()

set(libs ${QOR_BOOST_SOURCE_DIR}/libs)
file(GLOB sources ${libs}/thread/src/win32/*.cpp ${libs}/filesystem/src/*.cpp)
add_library(qor_boost STATIC ${sources} ${libs}/thread/src/future.cpp ${libs}/chrono/src/chrono.cpp)
target_include_directories(qor_boost SYSTEM PUBLIC ${QOR_BOOST_SOURCE_DIR})
target_compile_definitions(qor_boost
    PUBLIC BOOST_THREAD_USE_LIB BOOST_FILESYSTEM_STATIC_LINK
    PRIVATE BOOST_THREAD_BUILD_LIB BOOST_FILESYSTEM_SOURCE)
target_compile_options(qor_boost PRIVATE -w)
target_link_libraries(qor_boost PUBLIC bcrypt synchronization Threads::Threads)
