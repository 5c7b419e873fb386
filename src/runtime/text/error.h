#pragma once

#include <cstdint>
#include <span>
#include <string>

// The one number space of results: exports return these codes, error documents carry them, and instruments
// report with them. Those that the library raises itself have names; error.cpp has the texts of all.
enum class E_Error : std::int32_t {
    // General
    Generic = -1,
    Ok = 0,
    Initialisation = 10,
    NotOperational = 11,
    DuringOperation = 12,
    Internal = 13,
    InvalidParameter = 14,
    IllegalState = 16,
    Cancelled = 17,
    NotImplemented = 18,
    NotConfigured = 19,
    OperatingSystem = 21,
    DeviceDriver = 22,
    BufferTooSmall = 25,
    UnexpectedData = 26,
    OutOfMemory = 28,
    FileNotFound = 30,
    FileOpen = 32,
    Timeout = 37,
    ObjectNotFound = 40,
    AlreadyInUse = 43,
    NullPointer = 53,
    TakeSemaphore = 54,
    GiveSemaphore = 55,

    // Frame and protocol
    WrongIdentifier = 501,
    WrongSourceId = 502,
    WrongDestinationId = 503,
    WrongCommandId = 504,
    WrongDataClassification = 505,
    ConverterInit = 506,
    WrongCrc = 507,
    ConverterStatus = 508,
    TimeoutMessageMissing = 509,
    AnswerTimeout = 510,

    // XML and data classes
    XmlUnknown = 511,
    XmlClosingElement = 512,
    XmlCdataSingleBracket = 513,
    XmlInvalidCharacter = 514,
    XmlEndElementMismatch = 515,
    XmlQuestionMarkInElement = 516,
    XmlNoAttributeDelimiter = 517,
    XmlNameTooLong = 518,
    XmlCdataDoubleBrackets = 519,
    XmlUnknownEncoding = 520,
    XmlUnsupportedVersion = 521,
    XmlNotBelowRoot = 522,
    XmlNothingParsed = 523,
    NoParameters = 524,
    NoParameter = 525,
    NoDataValues = 526,
    NoDataValue = 527,
    NoData = 528,
    NoDescription = 529,
    XmlDocument = 530,

    // Commands and measurements
    ParameterOutOfRange = 531,
    ReceiveBufferTooSmall = 533,
    TooManyAttributes = 540,
    DataOutOfRange = 542,
    UnknownEnumType = 570,

    // Library interface and connections
    NotInitialized = 601,
    AlreadyInitialized = 602,
    InternalMessage = 603,
    PreviousMessageActive = 604,
    SendFailed = 605,
    UnknownDestination = 606,
    UnknownFunctionality = 608,
    Disconnected = 609,
    ConnectionAlreadyOpen = 610,
    ConnectionClosed = 611,
    Connection = 612,
    ConnectionTimeout = 613,
    ComponentNotInitialized = 614,

    // Network, TLS, HTTP and the cloud tunnel
    CannotConnect = 801,
    CannotResolveHost = 802,
    TlsHandshake = 815,
    OversizedResponse = 825,
    HttpResponseSyntax = 826,
    UnexpectedRegistryResponse = 835,
    NoClientCertificate = 837,

    // Instrument hardware, calibration and measurement
    AccessBlockedByUser = 844,

    // Certificates
    CertificateExpired = 1501,
    CertificateNotFound = 1502,
    CertificateStore = 1503,
    CertificateImport = 1504,
    Certificate = 1505,
    CertificateAuthority = 1506,
    CertificateRevoked = 1507,

    // HTTP statuses
    HttpBadRequest = 1601,
    HttpUnauthorized = 1602,
    HttpForbidden = 1603,
    HttpNotFound = 1604,
    HttpRequestTimeout = 1605,
    HttpUriTooLong = 1606,
    HttpTooManyRequests = 1607,
    HttpServiceUnavailable = 1608,
    HttpNetworkAuthentication = 1609,
    HttpOtherStatus = 1610,

    // No result: errorText() reads it as the code in threadErrorSlot().
    OfThisThread = 32767,
};

constexpr std::int32_t toInt(E_Error code) {
    return static_cast<std::int32_t>(code);
}

// The fixed English text of a code, or null when it has none. It may hold "%s" places for arguments.
const char* errorCodeText(E_Error code);

// The text of a code; "Error " and the number when it has none.
std::string errorText(E_Error code);

// As errorText(), without allocating: the number form is written into `buffer`, cut to fit.
// Null when that form is needed and the buffer is empty.
const char* formatErrorText(E_Error code, std::span<char> buffer);

// The calling thread's stored code, Ok when the thread starts.
E_Error* threadErrorSlot();
