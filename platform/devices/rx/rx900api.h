/* High-speed ADC family, common library "rx900api": the calls shared by the
 * RX920 PCI-Express board and the RX910 USB/Ethernet module. Listing and
 * opening are in rx920api.h and rx910api.h.
 *
 * This is the simulated library. All calls return RX900_OK (0) on success
 * and a negative RX900_ERR_* code otherwise; RX900_Recv returns the number
 * of words received, or a negative code.
 *
 * Scenario keywords (see sim/sim_core.h):
 *   rx920 <serial>                     an RX920 board
 *   rx910 <serial> [usb] [ip=A.B.C.D]  an RX910 module on USB and/or Ethernet
 *                                      (usb when neither is given)
 * The built-in scenario (no scenario text or file) holds
 *   rx920 RX920-00117
 *   rx910 RX910-00042 usb
 *   rx910 RX910-00051 ip=192.168.1.51
 *
 * Stream: RX900_Recv delivers one 32-bit word per conversion: bits 0..15 the
 * signed code (RX900_CODE_FULL_SCALE at the range's full scale, saturated at
 * -8192..8191), bits 16..23 the logical channel, bits 24..31 the low byte of
 * the frame number. RX900_ProcessData turns words into volts: code x full
 * scale of the logical channel's range / RX900_CODE_FULL_SCALE. The signal
 * of physical channel p at frame f is sim::SignalValue(serial number, p, f,
 * frame frequency), the serial number being the decimal digits of the serial
 * text. Conversions run on the sampling clock: the reference frequency (clock
 * source 0) or the external frequency (other sources); a conversion takes
 * one ADC period, a frame one frame period.
 */
#ifndef VELMORA_RX900API_H
#define VELMORA_RX900API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    RX900_OK = 0,
    RX900_ERR_PARAMETER = -1, /* a value out of range or a null pointer */
    RX900_ERR_NOT_FOUND = -2, /* no such device */
    RX900_ERR_NOT_OPEN = -3,  /* the handle has no open device */
    RX900_ERR_BUSY = -4,      /* the device is open through another handle */
    RX900_ERR_FIRMWARE = -5,  /* firmware file missing or firmware not running */
    RX900_ERR_STATE = -6,     /* a call out of order (not configured, already open) */
    RX900_ERR_OVERFLOW = -7,  /* the device buffer overflowed; the unread words are lost */
    RX900_ERR_DEVICE = -8,    /* the device does not answer */
    RX900_ERR_HANDLE = -9     /* not a handle of this library */
};

enum {
    RX900_SERIAL_CHARS = 32,
    RX900_MAX_LCHANNELS = 128,
    RX900_PHYSICAL_CHANNELS = 32,       /* common ground; 16 differential */
    RX900_RANGES = 6,                   /* 10, 5, 2, 1, 0.5, 0.2 V */
    RX900_CODE_FULL_SCALE = 8192,
    RX900_DAC_OUTPUTS = 2,
    RX900_DIGITAL_LINES = 16,
    RX900_DEVICE_BUFFER_WORDS = 8388608 /* words the device holds before it overflows */
};

enum { RX900_INTERFACE_PCIE = 0, RX900_INTERFACE_USB = 1, RX900_INTERFACE_ETHERNET = 2 };

typedef struct Rx900Device* RX900_HANDLE;

#pragma pack(push, 1)
typedef struct RX900_DEVICE_INFO {
    char name[32];          /*   0 "RX920" or "RX910" */
    char serial[32];        /*  32 */
    uint32_t interface_kind;/*  64 RX900_INTERFACE_* */
    uint32_t channels;      /*  68 physical input channels */
    uint32_t ip_address;    /*  72 first number in the top byte; 0 on USB and PCI-Express */
    char firmware[16];      /*  76 version text of the device's own firmware */
    uint8_t reserved[36];   /*  92 */
} RX900_DEVICE_INFO;
#pragma pack(pop)

RX900_HANDLE RX900_Create(void);
int32_t RX900_Free(RX900_HANDLE h);
int32_t RX900_Close(RX900_HANDLE h);
int32_t RX900_GetDevInfo(RX900_HANDLE h, RX900_DEVICE_INFO* info);

/* Signal-processor firmware: the file must exist and not be empty. */
int32_t RX900_BfLoadFirmware(RX900_HANDLE h, const char* path);
int32_t RX900_BfCheckFirmwareIsLoaded(RX900_HANDLE h, int32_t* loaded);
/* 0 plain ADC, 1 with the signal processor (needs its firmware). */
int32_t RX900_SetMode(RX900_HANDLE h, int32_t mode);

/* Reference frequency: 2000000 or 1500000 Hz. */
int32_t RX900_SetRefFreq(RX900_HANDLE h, double hz);
/* Frequency of an external clock, 0 when none. */
int32_t RX900_SetExtRefFreqValue(RX900_HANDLE h, double hz);
/* Sampling clock source and start source, 0 internal .. 5. */
int32_t RX900_SetSyncMode(RX900_HANDLE h, int32_t source);
int32_t RX900_SetSyncStartMode(RX900_HANDLE h, int32_t source);

int32_t RX900_SetLChannelCount(RX900_HANDLE h, int32_t count);
/* mode: 0 common ground (channels 0..31), 1 differential (0..15). */
int32_t RX900_SetLChannel(RX900_HANDLE h, int32_t index, int32_t physical, int32_t mode, int32_t range,
                          int32_t reserved);
/* Fits the ADC and frame frequencies (Hz) to the sampling clock and replaces
 * them with the frequencies made: ADC = clock / round(clock / requested ADC),
 * at most 2 MHz and at least 100 Hz (a request that is not a positive number
 * asks for the fastest); frame = ADC / n, n = round(ADC / requested frame),
 * at least the logical channel count (a request that is not a positive
 * number asks for the fastest). */
int32_t RX900_SetAdcFreq(RX900_HANDLE h, double* adc_hz, double* frame_hz);
/* Digital-input frequency, replaced by clock / round(clock / requested). */
int32_t RX900_SetDinFreq(RX900_HANDLE h, double* hz);
int32_t RX900_Configure(RX900_HANDLE h, int32_t flags);
int32_t RX900_StreamsEnable(RX900_HANDLE h, int32_t adc);
/* Starts the streams, at the start edge when the start source is not 0. */
int32_t RX900_StreamsStart(RX900_HANDLE h);
int32_t RX900_StreamsStop(RX900_HANDLE h);
/* Up to count words; with nothing there it waits at most timeout_ms (the
 * manual simulation clock never waits). */
int32_t RX900_Recv(RX900_HANDLE h, uint32_t* words, uint32_t count, uint32_t timeout_ms);
/* flags 1: volts. values must hold count values; *values_n receives the
 * number of values. */
int32_t RX900_ProcessData(RX900_HANDLE h, const uint32_t* words, uint32_t count, int32_t flags, double* values,
                          uint32_t* values_n, void* reserved1, void* reserved2);

/* Digital lines: the inputs are wired to the outputs. Bits set in mask keep
 * their output state. */
int32_t RX900_AsyncOutDig(RX900_HANDLE h, uint32_t word, uint32_t mask);
int32_t RX900_AsyncInDig(RX900_HANDLE h, uint32_t* word);
int32_t RX900_AsyncOutDac(RX900_HANDLE h, int32_t channel, double volts, uint32_t flags);

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(RX900_DEVICE_INFO) == 128 && offsetof(RX900_DEVICE_INFO, serial) == 32);
#endif

#endif
