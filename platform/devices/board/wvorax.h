/* Board driver library "wvorax": the boards and modules of the board family
 * (U70, U71, U71M, U72, U72B, U73, P11, P12, P13, P21 and the ISA boards
 * P31 to P34), reached through the driver "vorax.dll" that the library loads.
 *
 * This is the simulated library: it serves the boards of the simulated
 * hardware set (see "Scenario keywords" below) and computes their samples
 * from the shared signal functions, paced by the simulation clock.
 *
 * Conventions: every call after the first three takes the address of the
 * board's interface pointer; results are VORAX_OK (0) for success and one of
 * the VORAX_ERR_* codes otherwise, except OpenVDevice (-1 = failure).
 *
 * Scenario keywords (one line each, see sim/sim_core.h):
 *   vorax_driver missing
 *       the driver "vorax.dll" cannot be loaded (LoadAPIDLL answers -1)
 *   vorax_board <slot> <model> <serial> [type=N] [base=HEX] [rev=N] [dsp=NAME] [buffer=WORDS]
 *               [sync=MS] [frame_clock=HZ]
 *       a board in driver slot 0..127. model: U70 U71 U71M U72 U72B U73 P11
 *       P12 P13 P21 P31 P32 P33 P34. serial: the serial text of the
 *       descriptor ("-" for the ISA boards, which have none). type overrides
 *       the board type the slot reports (e.g. 14 for a later P12); base is
 *       the I/O base address of an ISA board (hexadecimal, default 300); rev
 *       is the revision register of a P21 (default 2); dsp is the
 *       signal-processor name of a P11/P12/P13 (default "2184"); buffer is
 *       the largest stream buffer in samples the driver grants.
 *       sync: the board's external start and synchronisation input pulses
 *       every MS milliseconds of the simulation clock, the first pulse MS
 *       after the start (without it, pulses come only from a test's
 *       FireStartEdge). frame_clock: the external frame clock of a U72 or
 *       U72B in HZ; a block with a frame clock word (byte 72) converts one
 *       frame per clock pulse instead of at its own frame rate.
 *
 * Hardware series (U72B): a block with a frame count in byte 56 converts
 * that many frames per synchronisation pulse and then waits for the next
 * pulse, the ring keeping its position, so every pulse adds exactly one run
 * of the series. The first run starts as the start word says (at once, or at
 * the first pulse when the board waits for an external start or an analog
 * synchronisation).
 * Without any vorax_board line the set holds two boards:
 *   vorax_board 0 U72B 5T012345
 *   vorax_board 1 P12 2007 dsp=2186
 *
 * BIOS files: LoadBios takes a path without extension, appends ".bio",
 * resolves a relative path against the working directory and accepts only
 * the board's own BIOS (file name u70, u72, u72m, p11, p12, p13, pbios31,
 * pbios32 or pbios33, letters in any case). The build puts these files into
 * the program directory.
 *
 * Samples: the simulated converters are ideal. The code of channel c, range r
 * at frame f is round(v / (full_scale / divisor[r]) * code_full_scale),
 * saturated at the converter's limits, with v = sim::SignalValue(serial
 * number, c, f, frame rate in Hz); the serial number is the decimal digits
 * of the serial text (for an ISA board: the base address). EnableCorrection
 * is recorded and changes nothing. The P21 delivers each sample in a 32-bit
 * word: the code in the low half, VORAX_P21_TAG | frame position in the
 * high half.
 */
#ifndef VELMORA_WVORAX_H
#define VELMORA_WVORAX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
enum {
    VORAX_OK = 0,
    VORAX_ERR_NOT_OPEN = 1,   /* the board is not open */
    VORAX_ERR_ARGUMENT = 2,   /* a null pointer, a bad kind, count or address */
    VORAX_ERR_BIOS = 3,       /* BIOS file missing, wrong or not loaded */
    VORAX_ERR_DEVICE = 4,     /* the board does not answer */
    VORAX_ERR_BUFFER = 5,     /* stream buffer refused or not reserved */
    VORAX_ERR_BUSY = 6,       /* the board is streaming */
    VORAX_ERR_NO_DRIVER = 7,  /* the driver is not loaded */
    VORAX_ERR_UNSUPPORTED = 8 /* the board has no such port, register or output */
};

/* Board types that the slots report (SlotParams.board_type). */
enum {
    VORAX_TYPE_P33 = 1,
    VORAX_TYPE_P1X_OLD = 5,
    VORAX_TYPE_P1X = 6,
    VORAX_TYPE_P32 = 8,
    VORAX_TYPE_P31 = 9,
    VORAX_TYPE_P34 = 11,
    VORAX_TYPE_P1X_NEW = 14,
    VORAX_TYPE_P21 = 19,
    VORAX_TYPE_U70 = 30,
    VORAX_TYPE_U71 = 31,
    VORAX_TYPE_U72 = 32,
    VORAX_TYPE_U73 = 38,
    VORAX_TYPE_U72B = 39
};

enum {
    VORAX_SLOTS = 128,
    VORAX_MAX_CHANNELS = 128,
    VORAX_BLOCK_KIND_STREAM = 2, /* parameter block kinds */
    VORAX_BLOCK_KIND_EXTENDED = 3,
    VORAX_SYNC_AREA_BYTES = 1024, /* the position area */
    VORAX_SYNC_OFFSET = 0,        /* write position (samples) in the area */
    VORAX_SYNC_OFFSET_P21 = 992,  /* the P21's write position (32-bit words) */
    VORAX_P21_REVISION_REGISTER = 0xFF4,
    VORAX_ISA_DIGITAL_PORT = 4,
    VORAX_P21_TAG = 0x5A00
};

/* IoAsync request codes. */
enum {
    VORAX_IO_TTL_ENABLE = 4, /* switch the digital outputs on (mode 1) */
    VORAX_IO_DAC_ENABLE = 5, /* switch the DAC on (ISA boards) */
    VORAX_IO_TTL_IN = 7,     /* read the digital inputs into data[0] */
    VORAX_IO_TTL_OUT = 8,    /* write data[0] to the digital outputs */
    VORAX_IO_DAC_OUT = 9     /* write a DAC output */
};

/* The library handle: -1 when the driver could not be loaded. */
typedef intptr_t VoraxDll;
/* A board's interface; the library owns it. */
typedef struct VoraxBoard* VoraxIfc;

#pragma pack(push, 1)

/* Slot parameters. The program reads base (byte 0) and board_type (byte 36). */
typedef struct SlotParams {
    int32_t base;        /*  0 I/O base address (ISA boards) */
    int32_t base_length; /*  4 */
    int32_t mem_base;    /*  8 */
    int32_t mem_length;  /* 12 */
    int32_t irq;         /* 16 */
    int32_t dma;         /* 20 */
    int32_t bus;         /* 24 1 ISA, 2 PCI, 3 USB */
    int32_t slot;        /* 28 */
    int32_t channels;    /* 32 */
    int32_t board_type;  /* 36 */
    int32_t reserved[6]; /* 40 */
} SlotParams;

/* Board descriptor: one record, laid out by model. Text fields end with a
 * zero byte. ReadPlataDescr writes all VORAX_DESCRIPTOR_BYTES bytes. */
enum { VORAX_DESCRIPTOR_BYTES = 256 };
typedef union BoardDescriptor {
    unsigned char bytes[VORAX_DESCRIPTOR_BYTES];
    struct {
        char serial[40]; /* 0 */
    } u70;
    struct { /* U71, U71M and U73 */
        char serial[20];          /*  0 */
        char revision;            /* 20 'B' for a U71M */
        char reserved[19];        /* 21 */
        float factory_offset[4];  /* 40 */
        float factory_scale[4];   /* 56 */
    } u71;
    struct {
        char reserved[2];         /*  0 */
        char serial[44];          /*  2 */
        float factory_offset[8];  /* 46 */
        float factory_scale[8];   /* 78 */
    } p21;
    struct { /* U72 and U72B */
        char reserved[16];        /*   0 */
        char serial[38];          /*  16 */
        float factory_offset[12]; /*  54 */
        float factory_scale[12];  /* 102 */
    } u72;
    struct { /* P11, P12 and P13 */
        char serial[9];              /*  0 */
        char model[6];               /*  9 */
        char dsp_name[25];           /* 15 */
        uint16_t factory_offset[4];  /* 40 */
        uint16_t factory_scale[4];   /* 48 */
    } p1x;
    struct { /* P31 to P34 */
        char name[16];            /*  0 */
    } isa;
} BoardDescriptor;

/* ADC parameter block: 256 int32 words exchanged with FillDAQparameters and
 * SetParametersStream. */
typedef struct BoardAdcParams {
    int32_t s_type;           /*   0 1 */
    int32_t fifo;             /*   4 FIFO size in samples */
    int32_t irq_step;         /*   8 interrupt step in samples */
    int32_t pages;            /*  12 page count */
    int32_t auto_init;        /*  16 1 */
    double adc_rate_khz;      /*  20 */
    double kadr_delay_ms;     /*  28 inter-frame delay; ISA boards: frame interval */
    double reserved_rate;     /*  36 0.0 */
    int32_t reserved44[2];    /*  44 */
    int32_t start_delay;      /*  52 U72B: start delay in frames */
    int32_t series_kadrs;     /*  56 U72B: frames of a hardware series */
    int32_t sync_start;       /*  60 start and synchronisation word */
    int32_t sync_kind;        /*  64 */
    int32_t sync_direction;   /*  68 U72B: threshold code */
    int32_t sync_channel;     /*  72 U72, U72B: frame clock word */
    int32_t sync_threshold;   /*  76 U72, U72B: enabled-channel and gain bits */
    int32_t nch;              /*  80 channels per frame */
    int32_t chan[VORAX_MAX_CHANNELS]; /* 84 channel word per frame position */
    int32_t irq_enable;       /* 596 */
    int32_t adc_enable;       /* 600 */
    int32_t reserved604[105]; /* 604 */
} BoardAdcParams;

/* Asynchronous I/O request. */
typedef struct BoardIoRequest {
    int32_t command;          /*    0 VORAX_IO_* */
    int32_t reserved4[7];     /*    4 */
    int32_t flags[128];       /*   32 per-channel flags (P21 DAC write) */
    int32_t data[128];        /*  544 */
    int32_t mode;             /* 1056 DAC channel, or 1 with VORAX_IO_TTL_ENABLE */
} BoardIoRequest;

#pragma pack(pop)

/* Loading the driver. */
VoraxDll LoadAPIDLL(const char* driver_name);
int FreeAPIDLL(VoraxDll* dll);
/* The interface of the board in a slot, or null when no board is there;
 * *error receives the reason. */
VoraxIfc CallCreateInstance(VoraxDll* dll, int slot, int32_t* error);

int OpenVDevice(VoraxIfc* ifc); /* -1 failure */
int CloseVDevice(VoraxIfc* ifc);
int GetSlotParam(VoraxIfc* ifc, SlotParams* params);
int ReadPlataDescr(VoraxIfc* ifc, BoardDescriptor* descriptor);
int LoadBios(VoraxIfc* ifc, const char* path_without_extension);
int PlataTest(VoraxIfc* ifc);

/* Reserves the stream buffer of *size samples; refused when larger than the
 * board's largest buffer, *size unchanged then. */
int RequestBufferStream(VoraxIfc* ifc, uint32_t* size, int32_t flag);
/* Corrects the rate and the delay of the block to what the board's clock can
 * make within its conversion-period bounds. */
int FillDAQparameters(VoraxIfc* ifc, BoardAdcParams* block, int32_t kind);
/* Sets up the stream: corrects the block as FillDAQparameters, fits the ring
 * of irq_step x pages samples into the reserved buffer (writing back the step
 * and page count it uses), returns the ring and the position area, and sets
 * *size to the ring length in samples. Refused while streaming. */
int SetParametersStream(VoraxIfc* ifc, BoardAdcParams* block, int32_t kind, uint32_t* size,
                        void** data, void** sync, int32_t flag);
int EnableCorrection(VoraxIfc* ifc, uint16_t enable);
int InitStartVDevice(VoraxIfc* ifc);
/* Starts the stream, or arms it when the start word asks for an external
 * start; the stream then begins at the start edge. */
int StartVDevice(VoraxIfc* ifc);
int StopVDevice(VoraxIfc* ifc);
/* *position := the int32 at byte offset of the position area, after the
 * driver has brought the ring up to the present. */
int GetSyncData(VoraxIfc* ifc, void* sync, uint32_t offset, int32_t* position);
/* Copies bytes from inside the ring. */
int GetDataFromBuffer(VoraxIfc* ifc, const void* from, void* to, uint32_t bytes, uint32_t flag);

int IoAsync(VoraxIfc* ifc, BoardIoRequest* request);
/* Port and register access (ISA digital port at offset 4, P21 revision). */
int inword(VoraxIfc* ifc, uint32_t offset, uint16_t* data, uint32_t length, uint32_t key);
int outword(VoraxIfc* ifc, uint32_t offset, uint16_t* data, uint32_t length, uint32_t key);
int inmdword(VoraxIfc* ifc, uint32_t offset, int32_t* data, uint32_t length, uint32_t key);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(SlotParams) == 64 && offsetof(SlotParams, board_type) == 36);
static_assert(sizeof(BoardDescriptor) == 256);
static_assert(offsetof(BoardDescriptor, u71.revision) == 20 && offsetof(BoardDescriptor, u71.factory_offset) == 40 &&
              offsetof(BoardDescriptor, u71.factory_scale) == 56);
static_assert(offsetof(BoardDescriptor, p21.serial) == 2 && offsetof(BoardDescriptor, p21.factory_offset) == 46 &&
              offsetof(BoardDescriptor, p21.factory_scale) == 78);
static_assert(offsetof(BoardDescriptor, u72.serial) == 16 && offsetof(BoardDescriptor, u72.factory_offset) == 54 &&
              offsetof(BoardDescriptor, u72.factory_scale) == 102);
static_assert(offsetof(BoardDescriptor, p1x.model) == 9 && offsetof(BoardDescriptor, p1x.dsp_name) == 15 &&
              offsetof(BoardDescriptor, p1x.factory_offset) == 40 && offsetof(BoardDescriptor, p1x.factory_scale) == 48);
static_assert(sizeof(BoardAdcParams) == 1024);
static_assert(offsetof(BoardAdcParams, adc_rate_khz) == 20 && offsetof(BoardAdcParams, kadr_delay_ms) == 28 &&
              offsetof(BoardAdcParams, reserved_rate) == 36 && offsetof(BoardAdcParams, start_delay) == 52 &&
              offsetof(BoardAdcParams, sync_start) == 60 && offsetof(BoardAdcParams, sync_threshold) == 76 &&
              offsetof(BoardAdcParams, nch) == 80 && offsetof(BoardAdcParams, chan) == 84 &&
              offsetof(BoardAdcParams, irq_enable) == 596 && offsetof(BoardAdcParams, adc_enable) == 600);
static_assert(offsetof(BoardIoRequest, flags) == 32 && offsetof(BoardIoRequest, data) == 544 &&
              offsetof(BoardIoRequest, mode) == 1056 && sizeof(BoardIoRequest) == 1060);
#endif

#endif
