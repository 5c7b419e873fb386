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
