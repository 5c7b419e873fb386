# Everything that the library exports, as NAME@BYTES with the size of its arguments on 32-bit Windows.
set(QOR_EXPORTS
    init@8 init2@16 initEx@16 init3@16 deInit@0
    enableTCPIPConnections@0 enableUsbConnections@0 disableUsbConnections@0
    setIPAddressRange@4 setIPAddressRangeEx@8

    listAllInstruments@12 initConnection@4 deinitConnection@4 getConnectionInfo@12
    isBusy@4 getMessageTimeout@4 reset@8 resetCommunication@4
    Send@12 SendBin@24 Receive@16 ReceiveBufferSize@8 SendReceive@24 SendReceiveBin@36

    registerEventMessage@4 unregisterEventMessage@4
    waitForEvent@8 waitForEventEx@20 waitForEventDataEx@32 cancelWaitForEvent@0 clearQueuedEvents@0
    startWaitForEventAsync@4 startWaitForEventAsyncEx@16 stopWaitForEventAsync@0

    sicOpen@20 sicClose@4 sicdeInit@0 sicSendCommand@16 sicRawCommand@24 sicFmtCommand@24 sicFmtCommandH@28

    configureLogFiles@8 getLogFolderName@8 getLogFiles@12 deleteLogFiles@0

    setCloudDeviceCertificate@4 discoverCloudDeviceId@16 requestCloudDeviceAuthorization@8 setCloudDeviceListEx@8
)

# Makes the shared library `target` export these functions and nothing else.
function(qor_export_functions target)
    if(WIN32)
        # Hosts look for _init@8 where the compiler says init@8. Written with ==, the import library knows both.
        list(TRANSFORM QOR_EXPORTS REPLACE ".+" "    \\0 == _\\0" OUTPUT_VARIABLE lines)
        list(JOIN lines "\n" lines)
        set(table ${CMAKE_CURRENT_BINARY_DIR}/exports.def)
        file(CONFIGURE OUTPUT ${table} CONTENT "EXPORTS\n\${lines}\n")
        target_sources(${target} PRIVATE ${table})
    else()
        list(TRANSFORM QOR_EXPORTS REPLACE "(.+)@.+" "    \\1" OUTPUT_VARIABLE lines)
        list(JOIN lines ";\n" lines)
        set(table ${CMAKE_CURRENT_BINARY_DIR}/exports.map)
        file(CONFIGURE OUTPUT ${table} CONTENT "{\nglobal:\n\${lines};\nlocal:\n    *;\n};\n")
        target_link_options(${target} PRIVATE LINKER:--version-script=${table})
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${table})
    endif()
endfunction()

# Writes an import library in Microsoft's format beside MinGW's for the DLL `target`, and the .def file that it is made
# from. A Visual Studio project needs it: with /SAFESEH, on by default for 32 bits, it refuses MinGW's. The library is
# the by-product of linking a DLL of stubs with lld-link, and the stubs are thrown away. Each of its symbols imports
# the name that the DLL exports, such as _init@8.
function(qor_msvc_import_library target)
    find_program(QOR_CLANG clang)
    find_program(QOR_LLD_LINK lld-link)
    if(NOT QOR_CLANG OR NOT QOR_LLD_LINK)
        message(FATAL_ERROR "clang and lld-link make the import library for Visual Studio: run scripts/setup win32")
    endif()

    # A stdcall function's name says the size of its arguments, so a stub has as many words of them.
    set(stubs "")
    foreach(export IN LISTS QOR_EXPORTS)
        string(REGEX MATCH "^(.+)@(.+)$" _ ${export})
        set(parameters void)
        if(CMAKE_MATCH_2 GREATER 0)
            math(EXPR last "${CMAKE_MATCH_2} / 4 - 1")
            set(parameters "")
            foreach(word RANGE ${last})
                list(APPEND parameters "int a${word}")
            endforeach()
            list(JOIN parameters ", " parameters)
        endif()
        string(APPEND stubs "void __stdcall ${CMAKE_MATCH_1}(${parameters}) {}\n")
    endforeach()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/msvc/stubs.c)
    file(CONFIGURE OUTPUT ${source} CONTENT "\${stubs}")

    list(TRANSFORM QOR_EXPORTS PREPEND "    _" OUTPUT_VARIABLE lines)
    list(JOIN lines "\n" lines)
    get_target_property(folder ${target} ARCHIVE_OUTPUT_DIRECTORY)
    set(table ${folder}/${target}.def)
    file(GENERATE OUTPUT ${table} CONTENT "LIBRARY $<TARGET_FILE_NAME:${target}>\nEXPORTS\n${lines}\n")

    set(library ${folder}/${target}.lib)
    add_custom_command(OUTPUT ${library}
        COMMAND ${QOR_CLANG} --target=i686-pc-windows-msvc -ffreestanding -c ${source} -o stubs.obj
        COMMAND ${QOR_LLD_LINK} /dll /machine:x86 /noentry /nodefaultlib /def:${table} /out:stubs.dll
            /implib:${library} stubs.obj
        DEPENDS ${source} ${table}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/msvc
        COMMENT "Making the import library for Visual Studio"
        VERBATIM)
    add_custom_target(${target}_msvc_import_library DEPENDS ${library})
    add_dependencies(${target} ${target}_msvc_import_library)
    set_target_properties(${target} PROPERTIES QOR_MSVC_IMPORT_LIBRARY ${library} QOR_MSVC_MODULE_DEFINITION ${table})
endfunction()
