/*
 * Waits for an instrument, asks it for a measurement and prints the answer.
 *
 *     measure                 an instrument on USB
 *     measure 192.168.1.20    the instrument at this address
 */
#include <qor/communication.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The command ids are the instrument's: this one makes the simulated instrument measure. */
static const char kMeasure[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Command Id=\"100\" Name=\"Measure\"/>";

static int succeeded(const char* call, int result) {
    if (result != QOR_OK) {
        fprintf(stderr, "%s failed with code %d\n", call, result);
    }
    return result == QOR_OK;
}

static int parseAddress(const char* text, QOR_IpAddress* address) {
    unsigned octets[4];
    char excess;
    if (sscanf(text, "%3u.%3u.%3u.%3u%c", &octets[0], &octets[1], &octets[2], &octets[3], &excess) != 4) {
        return 0;
    }
    for (int i = 0; i < 4; ++i) {
        if (octets[i] > UINT8_MAX) {
            return 0;
        }
        address->octets[i] = (uint8_t)octets[i];
    }
    return 1;
}

static int measure(void) {
    char identifier[64];
    static char document[64 * 1024];
    uint32_t length;

    puts("Waiting for an instrument...");
    fflush(stdout);
    if (!succeeded("waitForEventEx",
                   waitForEventEx(QOR_EVENT_INSTRUMENT_ADDED, NULL, identifier, sizeof identifier, NULL)) ||
        !succeeded("listAllInstruments", listAllInstruments(document, sizeof document, &length))) {
        return 0;
    }
    printf("\nFound %s:\n%.*s\n", identifier, (int)length, document);

    /* The last byte is kept for a NUL, which the library does not add to an answer. */
    if (!succeeded("initConnection", initConnection(identifier)) ||
        !succeeded("SendReceive", SendReceive(identifier, kMeasure, sizeof kMeasure - 1, (uint8_t*)document,
                                              sizeof document - 1, &length))) {
        return 0;
    }
    document[length] = '\0';

    /* A time-out, a lost link or a refusal by the instrument is an answer too. */
    if (strstr(document, "<Error ") != NULL) {
        fprintf(stderr, "The measurement failed:\n%s\n", document);
        return 0;
    }
    printf("\nMeasurement:\n%s\n", document);
    return 1;
}

int main(int argc, char** argv) {
    QOR_InitOptions options = {.usb = argc == 1, .tcpIp = argc == 2};
    if (argc > 2 || (options.tcpIp && !parseAddress(argv[1], &options.address))) {
        fputs("usage: measure [IPV4-ADDRESS]\n", stderr);
        return 2;
    }

    if (!succeeded("init3", init3(NULL, NULL, &options, sizeof options))) {
        return EXIT_FAILURE;
    }
    const int measured = measure();
    deInit(); /* closes the connection too */
    return measured ? EXIT_SUCCESS : EXIT_FAILURE;
}
