/*
 * QORCommunication: finds measuring instruments on USB, on the local network and through the cloud
 * service, sends them commands and reports their events.
 *
 *     init(NULL, NULL);
 *     waitForEventEx(QOR_EVENT_INSTRUMENT_ADDED, &type, identifier, sizeof identifier, NULL);
 *     SendReceive(identifier, command, strlen(command), answer, sizeof answer, &length);
 *     deInit();
 *
 * What holds for every function, unless it says otherwise:
 *
 *   Results   It returns QOR_OK or one of the codes below: QOR_ERROR_NOT_INITIALIZED before init()
 *             and after deInit(), and QOR_ERROR_NULL_POINTER for a null pointer that is not called
 *             optional. A function without a result does nothing in these two cases. Any may also give
 *             QOR_ERROR_OUT_OF_MEMORY, or QOR_ERROR_INTERNAL for a fault of the library.
 *   Memory    Buffers and texts are the caller's and are not used after the call. A buffer of size 0
 *             may be null. The library hands out nothing that has to be freed.
 *   Text      is UTF-8. Text arguments end with a NUL, except where a length goes with them.
 *   Threads   It may be called from any thread and from the event callback, but not from DllMain.
 *             It returns promptly unless it says that it blocks.
 */
#ifndef QOR_COMMUNICATION_H
#define QOR_COMMUNICATION_H

#include <stdint.h>

#if defined(_WIN32)
#define QOR_API
#define QOR_CALL __stdcall
#define QOR_CALLBACK __cdecl
#else
#define QOR_API __attribute__((visibility("default")))
#define QOR_CALL
#define QOR_CALLBACK
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ------------------------------------------------------------------------------------ */

/* The codes that the library raises. Instruments report with further ones, from the same number space. */
enum QOR_Result {
    QOR_OK = 0,
    QOR_ERROR_GENERIC = -1,
    QOR_ERROR_NOT_OPERATIONAL = 11,
    QOR_ERROR_INTERNAL = 13, /* The system refused a device, a file or a thread, or the library failed. */
    QOR_ERROR_INVALID_PARAMETER = 14,
    QOR_ERROR_CANCELLED = 17,
    QOR_ERROR_OPERATING_SYSTEM = 21,
    QOR_ERROR_OUT_OF_MEMORY = 28,
    QOR_ERROR_OBJECT_NOT_FOUND = 40,
    QOR_ERROR_ALREADY_IN_USE = 43,
    QOR_ERROR_NULL_POINTER = 53,
    QOR_ERROR_TAKE_SEMAPHORE = 54,
    QOR_ERROR_GIVE_SEMAPHORE = 55,
    QOR_ERROR_INVALID_CHARACTER = 514,
    QOR_ERROR_BUFFER_TOO_SMALL = 533,
    QOR_ERROR_OUT_OF_RANGE = 542,
    QOR_ERROR_NOT_INITIALIZED = 601,
    QOR_ERROR_ALREADY_INITIALIZED = 602,
    QOR_ERROR_INTERNAL_MESSAGE = 603, /* A text is no command, or there was no memory for a request or a list. */
    QOR_ERROR_PREVIOUS_MESSAGE_ACTIVE = 604,
    QOR_ERROR_SEND_FAILED = 605,
    QOR_ERROR_UNKNOWN_DESTINATION = 606,
    QOR_ERROR_UNKNOWN_FUNCTIONALITY = 608,
    QOR_ERROR_CONNECTION = 612,
    QOR_ERROR_CONNECTION_TIMEOUT = 613,

    /* These end an exchange and arrive inside its answer, as do the XML errors 511 to 523: see Receive(). */
    QOR_ERROR_WRONG_IDENTIFIER = 501,
    QOR_ERROR_WRONG_SOURCE_ID = 502,
    QOR_ERROR_WRONG_DESTINATION_ID = 503,
    QOR_ERROR_WRONG_DATA_CLASSIFICATION = 505,
    QOR_ERROR_CONVERTER_INIT = 506,
    QOR_ERROR_WRONG_CRC = 507,
    QOR_ERROR_CONVERTER_STATUS = 508,
    QOR_ERROR_TIMEOUT_MESSAGE_MISSING = 509,
    QOR_ERROR_ANSWER_TIMEOUT = 510,
    QOR_ERROR_DISCONNECTED = 609,

    /* The cloud link: its certificates, and the HTTP status with which the service refused. No function returns
       QOR_ERROR_CERTIFICATE_IMPORT or QOR_ERROR_CERTIFICATE at present. */
    QOR_ERROR_ACCESS_BLOCKED_BY_USER = 844,
    QOR_ERROR_CERTIFICATE_EXPIRED = 1501,
    QOR_ERROR_CERTIFICATE_NOT_FOUND = 1502,
    QOR_ERROR_CERTIFICATE_STORE = 1503,
    QOR_ERROR_CERTIFICATE_IMPORT = 1504,
    QOR_ERROR_CERTIFICATE = 1505,
    QOR_ERROR_CERTIFICATE_AUTHORITY = 1506,
    QOR_ERROR_CERTIFICATE_REVOKED = 1507,
    QOR_ERROR_HTTP_BAD_REQUEST = 1601,
    QOR_ERROR_HTTP_UNAUTHORIZED = 1602,
    QOR_ERROR_HTTP_FORBIDDEN = 1603,
    QOR_ERROR_HTTP_NOT_FOUND = 1604,
    QOR_ERROR_HTTP_REQUEST_TIMEOUT = 1605,
    QOR_ERROR_HTTP_URI_TOO_LONG = 1606,
    QOR_ERROR_HTTP_TOO_MANY_REQUESTS = 1607,
    QOR_ERROR_HTTP_SERVICE_UNAVAILABLE = 1608,
    QOR_ERROR_HTTP_NETWORK_AUTHENTICATION = 1609,
    QOR_ERROR_HTTP_OTHER_STATUS = 1610
};

/* The length that goes with QOR_ERROR_BUFFER_TOO_SMALL when not even the error's description fits. */
#define QOR_NOTHING_FITS 0xFFFFFFFFu

/* ---- Starting and stopping ---------------------------------------------------------------------- */

/* An IPv4 address: 10.0.0.5 is {{10, 0, 0, 5}}. */
typedef struct QOR_IpAddress {
    uint8_t octets[4];
} QOR_IpAddress;

typedef struct QOR_LinkOptions {
    uint8_t tcpIp;       /* Not 0 switches TCP/IP on; 0 leaves it as it is. */
    uint8_t usb;         /* Switches USB on or off. */
    uint8_t usbAutoInit; /* Not 0 opens each USB instrument as it appears, without initConnection(): see init(). */
    uint8_t reserved;
} QOR_LinkOptions;

/* Every member but the first is as in QOR_LinkOptions. */
typedef struct QOR_InitOptions {
    QOR_IpAddress address; /* Where to look for an instrument on the network. */
    uint8_t tcpIp;
    uint8_t usb;
    uint8_t usbAutoInit;
    uint8_t cloud; /* Not 0 switches the cloud link on; 0 leaves it as it is. */
} QOR_InitOptions;

/*
 * Starts the library on the links that are switched on, at first USB alone, and drops the events of an
 * earlier run. Blocks for a little more than half a second while it starts, and before that while another
 * thread is in init() or deInit(). The two texts are not used and may be null.
 *
 * USB instruments are opened automatically until init2(), initEx() or init3() says otherwise, and then as the
 * last of them said, also after deInit(). An instrument that cannot be opened automatically, as when another
 * process has it, is neither listed nor reported until it is plugged in again or the library is started again.
 *
 * QOR_ERROR_ALREADY_INITIALIZED when it runs; QOR_ERROR_NOT_INITIALIZED when it could not be started.
 */
QOR_API int QOR_CALL init(const char* unused1, const char* unused2);

/*
 * Sets the discovery address and the options, and calls init(). They are set also when the library runs
 * already: the address and `usbAutoInit` then count at once, and the links from the next start. The address is
 * set as by setIPAddressRange(), with its wait.
 */
QOR_API int QOR_CALL init2(const char* unused1, const char* unused2, QOR_IpAddress address, QOR_LinkOptions options);

/* init2() with USB on and opened automatically. */
QOR_API int QOR_CALL initEx(const char* unused1, const char* unused2, QOR_IpAddress address, uint8_t tcpIp);

/*
 * init2(), and the only way to switch the cloud link on. `size` is sizeof(QOR_InitOptions); members beyond
 * a smaller size count as 0.
 *
 * QOR_ERROR_NULL_POINTER for null options, whatever the size; QOR_ERROR_INVALID_PARAMETER for a size of 0,
 * QOR_ERROR_OUT_OF_RANGE for one that is too large.
 */
QOR_API int QOR_CALL init3(const char* unused1, const char* unused2, const QOR_InitOptions* options, uint32_t size);

/*
 * Closes every connection and stops the library, once an init() or deInit() of another thread has returned;
 * call it before unloading. Calls on other threads that wait for an instrument or the cloud service end with
 * an error, a wait for an answer with QOR_ERROR_NOT_INITIALIZED, and deInit() blocks until they have returned.
 * Waits for an event go on, and cannot be cancelled until the next init(): end them first. The event callback
 * gets half a second for the last events and then rests until the next init().
 *
 * Besides the calls that it waits for, it takes that half second unless the callback is done sooner, up to 200 ms
 * for each open cloud tunnel, one after another, and as long as the library's threads take to end what they do,
 * such as identifying a USB instrument that has just been plugged in.
 *
 * The discovery addresses and the cloud device list of a link that was on have to be set again afterwards,
 * and after an init() that failed.
 */
QOR_API int QOR_CALL deInit(void);

/* Choose the links of the next init(). They may be called at any time. Nothing switches TCP/IP off again. */
QOR_API void QOR_CALL enableTCPIPConnections(void);
QOR_API void QOR_CALL enableUsbConnections(void);
QOR_API void QOR_CALL disableUsbConnections(void);

/*
 * Replace the addresses at which instruments are looked for, before init() or at once while the library
 * runs. An address is four bytes, first octet first. The first function takes one; the second takes `length`
 * bytes of them, and changes nothing when these are fewer than four. They may wait up to 30 seconds for the
 * list, and then change nothing.
 */
QOR_API void QOR_CALL setIPAddressRange(const uint8_t* address);
QOR_API void QOR_CALL setIPAddressRangeEx(const uint8_t* addresses, uint32_t length);

/* ---- Instruments and their connections ---------------------------------------------------------- */

/*
 * An `identifier` names a connection. Events and the instrument list give its primary one, such as "USB0",
 * "TCPIP0" or "WS_" and a cloud device id. On USB and TCP/IP the serial number serves too, and on TCP/IP the
 * IP address and the MAC address.
 *
 * A connection takes one call at a time. A function that names it holds it for as long as it runs, isBusy(),
 * getConnectionInfo(), getMessageTimeout() and the two resets too, and so do the SIC command calls. Only
 * Receive(), ReceiveBufferSize() and the wait for an answer do not. Meanwhile the connection answers another
 * thread at once, as if it were unknown: the send functions, initConnection() and deinitConnection() give
 * QOR_ERROR_UNKNOWN_DESTINATION and send nothing, isBusy() gives 1 and getConnectionInfo() an empty text. So a
 * host uses each connection from one thread, or holds a lock of its own around every call that names it.
 */

/*
 * Writes an XML document that lists the instruments within reach, opened or not, and stores its length.
 * The rest of the buffer is zeroed. While USB instruments are opened automatically, one that could not be opened
 * is not listed: see init().
 *
 * With QOR_ERROR_BUFFER_TOO_SMALL the document is an error whose text names the size that is needed.
 * QOR_ERROR_INTERNAL_MESSAGE when there was no memory for the list.
 */
QOR_API int QOR_CALL listAllInstruments(char* buffer, uint32_t size, uint32_t* length);

/*
 * Opens a connection, which is needed before the first request except for an automatically opened USB
 * instrument. Blocks while it connects: on TCP/IP as long as the system lets a connect take, or until deInit().
 * Opening it again does no harm.
 *
 * On TCP/IP, QOR_ERROR_CONNECTION when 63 connections are open already, or when the instrument cannot be
 * reached. In the second case it is reported as removed at once, and again when it has left discovery
 * unanswered for more than 10 seconds or the library stops, so a host that counts events sees two. It is not
 * found again before that. On USB, QOR_ERROR_ALREADY_IN_USE when another process has the instrument (with
 * automatic opening, one that another process has when it appears is not listed: see init()),
 * QOR_ERROR_INTERNAL when its device cannot be opened, as just after it was unplugged, and
 * QOR_ERROR_NOT_OPERATIONAL when the device did not identify itself as an instrument. On the cloud link, the
 * codes of a request to the service, QOR_ERROR_CANCELLED also when the device goes offline meanwhile,
 * QOR_ERROR_INVALID_PARAMETER for a device id of more than 469 bytes, and QOR_ERROR_OPERATING_SYSTEM when no
 * thread can be started for it.
 */
QOR_API int QOR_CALL initConnection(const char* identifier);

/*
 * Closes a connection, which stays listed. Blocks until it is closed. QOR_ERROR_CONNECTION if it was not open;
 * on USB, QOR_ERROR_GIVE_SEMAPHORE when it was closed but could not be released for other processes.
 */
QOR_API int QOR_CALL deinitConnection(const char* identifier);

/* Writes the connection's identifiers, each followed by "\r\n", cut to fit with a NUL. None if it is unknown. */
QOR_API void QOR_CALL getConnectionInfo(const char* identifier, char* buffer, uint32_t size);

/*
 * 1 when the connection is unknown or another call holds it, as while it is opened, closed or written to, and 0
 * when not, even while an answer is awaited. Any other result is an error.
 */
QOR_API int QOR_CALL isBusy(const char* identifier);

/* For older hosts. The first returns 0 for every identifier, and the other two change nothing. */
QOR_API int QOR_CALL getMessageTimeout(const char* identifier);
QOR_API void QOR_CALL reset(const char* identifier, uint32_t mode);
QOR_API void QOR_CALL resetCommunication(const char* identifier);

/* ---- Requests and answers ----------------------------------------------------------------------- */

/*
 * Sends an XML command of `length` bytes, and drops an answer that was not read. Its first tag must be the
 * XML declaration and its root a "Command", in the dialect of docs/formats.md. It is routed by the attributes
 * SourceId and DestinationId, which are 1 and 11 when absent or 0.
 *
 * Blocks until the command is written. The write fails on USB when the link has taken nothing for 10 seconds,
 * and on the cloud link when a piece of it has not gone out within 30 seconds. On TCP/IP it has no limit of its
 * own: it waits while the instrument takes nothing, until the link breaks, the instrument is removed or deInit()
 * runs.
 *
 * After a frame that is damaged, out of order or unasked for, a connection discards what it receives for 3
 * seconds. A request in that time is either refused or ends with QOR_ERROR_ANSWER_TIMEOUT. After an
 * instrument's error report (command 3) the pause is 4.5 seconds, and a request waits for its end.
 *
 * QOR_ERROR_INVALID_CHARACTER, QOR_ERROR_INTERNAL_MESSAGE   The text is not a command, or there was no memory
 *                                                           for the request.
 * QOR_ERROR_UNKNOWN_DESTINATION                             The connection is unknown or in use.
 * QOR_ERROR_CONNECTION                                      The connection is not open.
 * QOR_ERROR_PREVIOUS_MESSAGE_ACTIVE                         The last request has not been answered yet, or
 *                                                           it met a damaged frame less than 3 seconds ago.
 * QOR_ERROR_SEND_FAILED                                     The link failed.
 */
QOR_API int QOR_CALL Send(const char* identifier, const char* xml, uint32_t length);

/*
 * As Send(), for raw bytes, with the ids as given. It never gives QOR_ERROR_INVALID_CHARACTER, and
 * QOR_ERROR_INTERNAL_MESSAGE only when there was no memory for the request. A `destinationId` of 0 gives
 * QOR_ERROR_UNKNOWN_DESTINATION. A `sourceId` of 0 gives QOR_ERROR_SEND_FAILED without a write. As after any
 * failed write, the connection then refuses requests with QOR_ERROR_PREVIOUS_MESSAGE_ACTIVE for 10 seconds, and
 * the answer is a time-out.
 */
QOR_API int QOR_CALL SendBin(const char* identifier, const uint8_t* data, uint32_t length, uint32_t commandId,
                             uint32_t sourceId, uint32_t destinationId);

/*
 * Copies the answer to the connection's last request, without a NUL, and stores its length. Blocks until it
 * is there: from the end of the write, the instrument has 10 seconds to announce how long it needs, and then
 * that long.
 *
 * An exchange that fails has an answer too, and the result QOR_OK: an XML "CommandResult" whose "Error"
 * holds a code such as QOR_ERROR_ANSWER_TIMEOUT or QOR_ERROR_DISCONNECTED.
 *
 * QOR_ERROR_UNKNOWN_DESTINATION   No answer is awaited: nothing was sent, or the answer has been read, or a
 *                                 later request was refused. In the last case the instrument may still be
 *                                 working on the command, and a Receive() after its answer has come gets it.
 * QOR_ERROR_BUFFER_TOO_SMALL      The answer is kept for the next Receive(). In place of an XML answer the
 *                                 buffer holds an error document, and in place of a binary one this code and
 *                                 the needed size as two 32-bit little-endian numbers.
 */
QOR_API int QOR_CALL Receive(const char* identifier, uint8_t* buffer, uint32_t size, uint32_t* length);

/*
 * Blocks like Receive(), then stores the size of the answer without taking it: 0 once it has been read or a
 * later request was refused. QOR_ERROR_UNKNOWN_DESTINATION when no request went to the connection.
 */
QOR_API int QOR_CALL ReceiveBufferSize(const char* identifier, uint32_t* size);

/*
 * Send() and Receive() in one. An answer that it gives came for this request, not for another thread's.
 * It gives QOR_ERROR_UNKNOWN_DESTINATION in its place when, while it waits, another thread's Receive() takes
 * the answer or another thread's request to the connection is refused, as with
 * QOR_ERROR_PREVIOUS_MESSAGE_ACTIVE. It then returns at once, and as for Receive() the answer may still come.
 */
QOR_API int QOR_CALL SendReceive(const char* identifier, const char* xml, uint32_t length, uint8_t* answer,
                                 uint32_t answerSize, uint32_t* answerLength);

/* SendBin() and Receive() in one, as SendReceive(). */
QOR_API int QOR_CALL SendReceiveBin(const char* identifier, const uint8_t* data, uint32_t length, uint8_t* answer,
                                    uint32_t answerSize, uint32_t* answerLength, uint32_t commandId, uint32_t sourceId,
                                    uint32_t destinationId);

/* ---- Events ------------------------------------------------------------------------------------- */

/*
 * Events wait in one queue, which holds 128 and drops further ones. Each goes to exactly one reader: a thread
 * in one of the waitForEvent functions, or the event callback. The types are also the bits of a mask.
 */
enum QOR_EventType {
    QOR_EVENT_NONE = 0, /* The wait was cancelled. */
    QOR_EVENT_INSTRUMENT_ADDED = 1,
    QOR_EVENT_INSTRUMENT_REMOVED = 2,
    QOR_EVENT_INSTRUMENT_MESSAGE = 4, /* The parameter is its command id, the data its payload. */
    QOR_EVENT_ALL = 7
};

/*
 * Choose the messages that become events, by their full command id: that of a message which an instrument
 * sends of its own accord has bit 31 set. The choice outlasts deInit().
 */
QOR_API int QOR_CALL registerEventMessage(uint32_t commandId);
QOR_API int QOR_CALL unregisterEventMessage(uint32_t commandId);

/*
 * Block until an event with a type in `mask` arrives or the wait is cancelled, and store what is asked for:
 * every pointer is optional. Events of other types that come first are stored in the same way and consumed.
 *
 * QOR_ERROR_UNKNOWN_FUNCTIONALITY   The mask holds no event type.
 * QOR_ERROR_BUFFER_TOO_SMALL        Not from waitForEvent(). The identifier with its NUL, or the data, was cut
 *                                   to fit, also of an event of another type. The event stays first in the
 *                                   queue. For data, `dataLength` has the size that is needed.
 */
QOR_API int QOR_CALL waitForEvent(uint32_t mask, uint32_t* type);
QOR_API int QOR_CALL waitForEventEx(uint32_t mask, uint32_t* type, char* identifier, uint32_t identifierSize,
                                    uint32_t* parameter);
QOR_API int QOR_CALL waitForEventDataEx(uint32_t mask, uint32_t* type, char* identifier, uint32_t identifierSize,
                                        uint32_t* parameter, uint8_t* data, uint32_t dataSize, uint32_t* dataLength);

/*
 * Ends one wait with QOR_OK and QOR_EVENT_NONE: one that is under way, or else the next. While an event callback
 * is registered, its thread is a reader that waits too, and the cancel may end its wait in place of the host's,
 * which then goes on. The callback is not called for it.
 */
QOR_API int QOR_CALL cancelWaitForEvent(void);

/* Drops the queued events, and a cancel that no wait has seen. */
QOR_API int QOR_CALL clearQueuedEvents(void);

/* Runs on a thread of the library, for one event at a time. `identifier` is valid until it returns. */
typedef void(QOR_CALLBACK* QOR_EventCallback)(uint32_t type, const char* identifier, uint32_t parameter);

typedef struct QOR_WaitEventAsyncParams {
    QOR_EventCallback callback;
    uint32_t mask;
    uint32_t reserved[2];
} QOR_WaitEventAsyncParams;

/*
 * Have the callback called for every event, or for those in the mask, whenever the library runs.
 * Events outside the mask are consumed, and so are all when the callback is null; a mask without any event
 * type takes none.
 *
 * QOR_ERROR_GENERIC when a callback is registered already; QOR_ERROR_INTERNAL when its thread cannot be started.
 */
QOR_API int QOR_CALL startWaitForEventAsync(QOR_EventCallback callback);
QOR_API int QOR_CALL startWaitForEventAsyncEx(QOR_WaitEventAsyncParams params);

/*
 * Ends the calls of the callback. Blocks until a running one has returned, unless that is the caller.
 * QOR_ERROR_GENERIC when none is registered.
 */
QOR_API int QOR_CALL stopWaitForEventAsync(void);

/* ---- Log files ---------------------------------------------------------------------------------- */

/*
 * Names the log's folder, below the library's folder in the user's application data, and its file, for the
 * next init(). At first they are "log" and "Log.txt". A null or empty name is left as it is. Waits while
 * another thread is in init() or deInit().
 *
 * QOR_ERROR_NOT_INITIALIZED while the library runs; QOR_ERROR_INVALID_PARAMETER for a file name of more
 * than 60 bytes.
 */
QOR_API int QOR_CALL configureLogFiles(const char* folder, const char* file);

/*
 * Writes the path of the log folder with a closing separator, cut to fit with a NUL, and returns `buffer`. It
 * works after deInit() too, and returns null before the first init() and for a null `buffer`.
 */
QOR_API char* QOR_CALL getLogFolderName(char* buffer, uint32_t size);

/*
 * Copies the content of all log files, without a NUL, and stores its length, also with
 * QOR_ERROR_BUFFER_TOO_SMALL. Blocks for about half a second, during which nothing is logged, and before that
 * while another thread is in it or in deleteLogFiles().
 */
QOR_API int QOR_CALL getLogFiles(char* buffer, uint32_t size, uint32_t* length);

/* Deletes the log files, and blocks like getLogFiles(). QOR_ERROR_INTERNAL when one of them stayed. */
QOR_API int QOR_CALL deleteLogFiles(void);

/* ---- Cloud devices ------------------------------------------------------------------------------ */

/*
 * A request to the cloud service blocks, for up to 30 seconds at each of its steps. It may fail with
 * QOR_ERROR_CONNECTION, QOR_ERROR_CONNECTION_TIMEOUT, QOR_ERROR_CANCELLED when deInit() ends it, QOR_ERROR_GENERIC,
 * QOR_ERROR_CERTIFICATE_EXPIRED, QOR_ERROR_CERTIFICATE_AUTHORITY or QOR_ERROR_CERTIFICATE_REVOKED for the
 * service's certificate, and with an HTTP code from QOR_ERROR_HTTP_BAD_REQUEST to QOR_ERROR_HTTP_OTHER_STATUS for
 * a status with which the service refused, unless a function says otherwise. The two functions that ask the
 * service give QOR_ERROR_CERTIFICATE_NOT_FOUND when there is no client certificate to present; a tunnel is
 * opened without one.
 */

/*
 * Chooses the client certificate that the cloud link presents, by the common name of its subject, in place of
 * the first one that the service has issued. May be called before init(). It looks the certificate up, and
 * may wait up to 30 seconds for another thread that chooses one.
 *
 * QOR_ERROR_INVALID_PARAMETER for an empty name; QOR_ERROR_TAKE_SEMAPHORE when the wait ran out, which changes
 * nothing. With QOR_ERROR_CERTIFICATE_EXPIRED, QOR_ERROR_CERTIFICATE_NOT_FOUND or QOR_ERROR_CERTIFICATE_STORE the
 * choice holds all the same.
 */
QOR_API int QOR_CALL setCloudDeviceCertificate(const char* name);

/*
 * Asks the service for the device id of the instrument with a serial number of letters and digits. Writes it
 * with a NUL and stores its length. Blocks for the request.
 *
 * QOR_ERROR_OBJECT_NOT_FOUND when the service knows no such instrument (its 404) or names no id;
 * QOR_ERROR_OUT_OF_RANGE when the id does not fit; QOR_ERROR_INVALID_PARAMETER for a malformed serial number;
 * QOR_ERROR_NULL_POINTER also for a `size` of 0; and the codes of a request.
 */
QOR_API int QOR_CALL discoverCloudDeviceId(const char* serial, char* id, uint32_t size, uint32_t* length);

/*
 * Asks for access to a device, again and again until that is granted or refused. It gives up after two minutes,
 * once the request under way has ended.
 *
 * QOR_ERROR_ACCESS_BLOCKED_BY_USER when it is refused (a 403 of the service) or the time is up;
 * QOR_ERROR_OBJECT_NOT_FOUND for an unknown device (a 404); QOR_ERROR_INVALID_PARAMETER for an id that is not
 * letters and digits, or a token that is empty or has a control character; QOR_ERROR_CANCELLED also when deInit()
 * ends the wait between two requests; and the codes of a request.
 */
QOR_API int QOR_CALL requestCloudDeviceAuthorization(const char* token, const char* deviceId);

/*
 * Replaces the list of devices that get a connection while they are online. May be called before init().
 * A `count` of 0 changes nothing. Otherwise a null entry ends the list early, and null for `ids` empties it.
 * It may wait up to 30 seconds for the list, and then changes nothing.
 */
QOR_API void QOR_CALL setCloudDeviceListEx(const char** ids, uint32_t count);

/* ---- SIC commands ------------------------------------------------------------------------------- */

/*
 * The older command interface, for USB instruments: handle 3 is the connection "USB3". A SIC command is a
 * string of bytes that begins with a command id. It is translated into an XML command, and the answer back,
 * by the rules in the file SicConverter.xml in the library's folder in the user's application data. Calls
 * from several threads take turns.
 *
 * Before sicOpen(), after sicdeInit() and when the rules could not be loaded, no command is matched, and the four
 * command calls give QOR_ERROR_GENERIC whether the library runs or not.
 */

/*
 * Calls init(), and so blocks for at least half a second unless the library runs, loads the rules unless they
 * are loaded, and stores `handle` in `handleOut`. Returns QOR_OK even when the start or the loading failed.
 * Without rules, as before this call, no command is matched.
 */
QOR_API int QOR_CALL sicOpen(int16_t handle, uint32_t unused, int32_t* handleOut, const char* unused1,
                             const char* unused2);

/* Does nothing and returns QOR_OK. */
QOR_API int QOR_CALL sicClose(int16_t handle);

/* Calls deInit(), and blocks as that does, then discards the rules and returns QOR_OK. */
QOR_API int QOR_CALL sicdeInit(void);

/* Sends a command like Send(). QOR_ERROR_GENERIC when no rule matches it. */
QOR_API int QOR_CALL sicSendCommand(int16_t handle, const uint8_t* command, uint32_t length, uint32_t unused);

/*
 * Send a command and block for its answer like SendReceive(), or only send it when `answerSize` is 0. The
 * first gives the answer's values as binary fields, the second as text. `answer` and `answerLength` are
 * optional: without either the answer is not translated. `answerLength` becomes 0xFFFFFFFF when the answer
 * cannot be translated, and is left alone when there is none or it is no command document.
 *
 * QOR_ERROR_GENERIC when no rule matches the command; QOR_ERROR_BUFFER_TOO_SMALL when the answer's document
 * has more than 5000 bytes. A time-out, a damaged frame or a lost link gives the code that SendReceive() would
 * have put into its error document, from 501 to 523 or 609, and so does an answer of that form from the
 * instrument.
 */
QOR_API int QOR_CALL sicRawCommand(int16_t handle, const uint8_t* command, uint32_t length, uint8_t* answer,
                                   uint32_t answerSize, uint32_t* answerLength);
QOR_API int QOR_CALL sicFmtCommand(int16_t handle, const uint8_t* command, uint32_t length, uint8_t* answer,
                                   uint32_t answerSize, uint32_t* answerLength);

/* sicFmtCommand() that first writes the six bytes 0, 0, 0, 0, 0, 1 to `status`. */
QOR_API int QOR_CALL sicFmtCommandH(int16_t handle, const uint8_t* command, uint32_t length, uint8_t* answer,
                                    uint32_t answerSize, uint32_t* answerLength, uint8_t* status);

#ifdef __cplusplus
}
#endif

#endif
