# Every value that belongs to the maker of the instruments. The defaults are placeholders: set them
# here or with -D before shipping. They reach the code through the generated header settings.h.

set(QOR_VERSION "1.0.0.0" CACHE STRING "Version of the library: major.minor.patch.build")

# The texts of the build record. None is taken from the clock or the working copy, so builds are reproducible.
set(QOR_BUILD_DATE "01.01.2000" CACHE STRING "Date of the build: day.month.year")
set(QOR_BUILD_TIME "00:00:00" CACHE STRING "Time of the build")
set(QOR_BUILD_COMMIT "unknown" CACHE STRING "Identifier of the commit that is built")
set(QOR_BUILD_WORKING_COPY "unknown" CACHE STRING "State of the working copy, such as clean or modified")
set(QOR_BUILD_BRANCH "unknown" CACHE STRING "Branch that is built")

set(QOR_USB_VENDOR_ID "0x1234" CACHE STRING "USB vendor id of the instruments")
set(QOR_USB_VENDOR_NAME "QOR" CACHE STRING "Vendor name in the instruments' USB descriptors")
# The default is the interface that every USB device has. It will not do for a composite device.
set(QOR_USB_INTERFACE_GUID "a5dcbf10-6530-11d2-901f-00c04fb951ed"
    CACHE STRING "Device interface under which Windows lists the instruments' WinUSB driver")

set(QOR_FAMILIES_GROUP_0 "1;2;3;4;5;6;7;8;9;10;11;12" CACHE STRING "Instrument families of group 0")
set(QOR_FAMILIES_GROUP_1 "13;14" CACHE STRING "Instrument families of group 1")
set(QOR_FAMILIES_GROUP_2 "15;16;17" CACHE STRING "Instrument families of group 2")
set(QOR_FAMILY_GROUP_3 "12" CACHE STRING "The family of group 3, which it shares with group 0 by catalog number")
set(QOR_FAMILIES_GROUP_4 "18" CACHE STRING "Instrument families of group 4")
set(QOR_CATALOGS_NOT_IN_GROUP_0 "7001;7002" CACHE STRING "Catalog numbers of the shared family that group 0 excludes")
set(QOR_CATALOGS_GROUP_3 "7001;7002;7003" CACHE STRING "Catalog numbers of the shared family that make up group 3")

# No name under .invalid resolves, so an unconfigured build sends no certificate or token to a stranger.
set(QOR_CLOUD_HOST "cloud.qor.invalid" CACHE STRING "Host name of the cloud service")

set(QOR_KEY_WRAPPING_KEY "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    CACHE STRING "AES-256 key that wraps the keys of enciphered files: 64 hexadecimal digits")
set(QOR_INITIALISATION_VECTOR "000102030405060708090a0b0c0d0e0f"
    CACHE STRING "Initialisation vector of enciphered files: 32 hexadecimal digits")

# Turns the hexadecimal digits in `variable` into the elements of a C++ array of `size` bytes.
function(qor_hex_to_elements variable size)
    string(LENGTH "${${variable}}" digits)
    math(EXPR expected "2 * ${size}")
    if(NOT digits EQUAL expected OR NOT ${variable} MATCHES "^[0-9a-fA-F]+$")
        message(FATAL_ERROR "${variable} must be ${expected} hexadecimal digits")
    endif()
    string(REGEX REPLACE "(..)" "0x\\1, " elements "${${variable}}")
    set(${variable} "${elements}" PARENT_SCOPE)
endfunction()

function(qor_generate_settings_header)
    if(NOT QOR_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "QOR_VERSION must be four numbers: major.minor.patch.build")
    endif()
    foreach(list FAMILIES_GROUP_0 FAMILIES_GROUP_1 FAMILIES_GROUP_2 FAMILIES_GROUP_4
                 CATALOGS_NOT_IN_GROUP_0 CATALOGS_GROUP_3)
        list(JOIN QOR_${list} ", " QOR_${list})
    endforeach()
    string(REPLACE "-" "" QOR_USB_INTERFACE_GUID "${QOR_USB_INTERFACE_GUID}")
    qor_hex_to_elements(QOR_USB_INTERFACE_GUID 16)
    qor_hex_to_elements(QOR_KEY_WRAPPING_KEY 32)
    qor_hex_to_elements(QOR_INITIALISATION_VECTOR 16)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/settings.h.in ${PROJECT_BINARY_DIR}/generated/settings.h @ONLY)
endfunction()
