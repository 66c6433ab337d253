/*
 * pod.c: the pod's 8051 programs. One source, built by SDCC once per image;
 * IMAGE_KIND and VARIANT (set on the compiler's command line) choose what the
 * image does:
 *
 *   KIND_CAPTURE    VARIANT 8 or 16: samples port B (and port D) at
 *                   48 MHz / (divider + 1) after GO {0x01, divider}
 *   KIND_NODIGITAL  samples at the divider stored in its byte 0x19F, from the
 *                   start and again after GO (the host patches that byte)
 *   KIND_ANALOG     VARIANT 1 or 2 channels: samples the converter codes on
 *                   port B (and port D) on each rising edge of RDY0
 *   KIND_CLOCK      VARIANT = clock mode: samples port B on an external clock
 *                   (table clock_modes below)
 *   KIND_GENERATOR  VARIANT 8 or 16: outputs what arrives on EP2 OUT at the
 *                   timing of the GPIF waveform record of the start command
 *   KIND_EEPROM     serves vendor request 0xA2 on the pod's I2C EEPROM
 *   KIND_MODE       VARIANT = mode number: answers the hello byte only
 *
 * Every image offers the hello byte 0x55 on EP1 IN first. After it the
 * status reads alternate: a status byte (bit 0 = running, bit 1 = gaps seen
 * since the start), then a count: for the sampling images how often the EP6
 * FIFO filled up while sampling (samples were lost). Counts stop at 255. The
 * generator images answer the status byte to every read (the host reads two
 * and keeps the second); their gaps are the times EP2 ran dry after data had
 * flowed.
 *
 * The programs poll; no interrupt is used. They run with RENUM clear, so the
 * FX2's own USB core answers the standard requests, except the EEPROM image,
 * which must see vendor requests and so answers the few standard requests a
 * host sends to an enumerated device itself.
 */
#include "fx2_regs.h"

#define KIND_CAPTURE 1
#define KIND_NODIGITAL 2
#define KIND_ANALOG 3
#define KIND_CLOCK 4
#define KIND_GENERATOR 5
#define KIND_EEPROM 6
#define KIND_MODE 7

#if !defined(IMAGE_KIND) || !defined(VARIANT)
#error "IMAGE_KIND and VARIANT must be defined"
#endif

#define SAMPLING_IMAGE                                                                          \
    (IMAGE_KIND == KIND_CAPTURE || IMAGE_KIND == KIND_NODIGITAL || IMAGE_KIND == KIND_ANALOG || \
     IMAGE_KIND == KIND_CLOCK)
#define WIDE_BUS                                      \
    ((IMAGE_KIND == KIND_CAPTURE && VARIANT == 16) || \
     (IMAGE_KIND == KIND_ANALOG && VARIANT == 2) ||   \
     (IMAGE_KIND == KIND_GENERATOR && VARIANT == 16))

#define HELLO 0x55
#define CMD_GO 0x01
#define CMD_STOP 0x00
#define STATUS_RUNNING 0x01
#define STATUS_GAPS 0x02

/* The reset vector. The linker places the program from 0x200 on (see the
 * build), which keeps the low bytes free for the absolute items below. */
__code __at(0x0000) const unsigned char reset_vector[3] = {0x02, 0x02, 0x00};

/* Which image this is; it also makes every image's content unique, which is
 * how the simulated pod tells them apart. */
__code __at(0x0003) const unsigned char image_tag[4] = {'V', IMAGE_KIND, VARIANT, 0};

#if IMAGE_KIND == KIND_NODIGITAL
/* The host writes the divider of the wanted rate here before the download. */
__code __at(0x019F) volatile const unsigned char rate_divider = 1;
#endif

static __bit hello_pending;
static __bit count_next; /* the next status read gives the count */
static __bit running;
static __bit full_seen; /* edge detector of the FIFO flag */
static unsigned char gaps;

static void bump_gaps(void) {
    if (gaps != 255) gaps++;
}

/* ---- EP1 IN: hello byte and status reads -------------------------------- */

static void service_status(void) {
    unsigned char b;
    if (EP1INCS & bmEPBUSY) return; /* the host has not taken the last byte yet */
    if (hello_pending) {
        hello_pending = 0;
        b = HELLO;
    } else if (count_next) {
        b = gaps;
        count_next = 0;
    } else {
        b = (running ? STATUS_RUNNING : 0) | (gaps ? STATUS_GAPS : 0);
        count_next = IMAGE_KIND != KIND_GENERATOR;
    }
    EP1INBUF[0] = b;
    EP1INBC = 1;
}

/* ---- GPIF waveforms ------------------------------------------------------ */

static void gpif_state(unsigned char s, unsigned char lenbr, unsigned char opcode,
                       unsigned char output, unsigned char lfunc) {
    WAVEDATA[s] = lenbr;
    WAVEDATA[8 + s] = opcode;
    WAVEDATA[16 + s] = output;
    WAVEDATA[24 + s] = lfunc;
}

static void gpif_clear_waveform(void) {
    unsigned char s;
    for (s = 0; s < 8; s++) gpif_state(s, 0, 0, 0, 0);
}

static void gpif_endless_count(void) {
    GPIFTCB3 = 0xFF;
    SYNCDELAY;
    GPIFTCB2 = 0xFF;
    SYNCDELAY;
    GPIFTCB1 = 0xFF;
    SYNCDELAY;
    GPIFTCB0 = 0xFF;
    SYNCDELAY;
}

#if SAMPLING_IMAGE

#define SAMPLE_OP (GPIF_DP | GPIF_DATA)
#define TCX_LFUNC GPIF_LFUNC_AND(GPIF_TERM_TCX, GPIF_TERM_TCX)
#define CTL0 0x01

#if IMAGE_KIND == KIND_CAPTURE || IMAGE_KIND == KIND_NODIGITAL
/* Internal 48 MHz interface clock: one sample every divider + 1 clocks.
 * State 0 takes the sample (and ends the waveform when the transaction count
 * runs out); the rest waits. CTL0 is high in the sample state, a conversion
 * strobe for an analog pod clocked by this one. */
static void waveform_divided(unsigned char divider) {
    gpif_clear_waveform();
    if (divider == 0) {
        gpif_state(0, GPIF_REEXECUTE | GPIF_BRANCH(GPIF_IDLE_STATE, 0), SAMPLE_OP, CTL0, TCX_LFUNC);
    } else if (divider == 1) {
        gpif_state(0, GPIF_BRANCH(GPIF_IDLE_STATE, 1), SAMPLE_OP, CTL0, TCX_LFUNC);
        gpif_state(1, GPIF_BRANCH(0, 0), GPIF_DP, 0, TCX_LFUNC);
    } else {
        gpif_state(0, GPIF_BRANCH(GPIF_IDLE_STATE, 1), SAMPLE_OP, CTL0, TCX_LFUNC);
        gpif_state(1, divider - 1, 0, 0, 0);
        gpif_state(2, GPIF_BRANCH(0, 0), GPIF_DP, 0, TCX_LFUNC);
    }
}

#endif

#define CLOCK_IFCLK 0 /* the interface clock pin itself clocks the GPIF */
#define CLOCK_RDY0 1  /* a clock on RDY0, seen by the 48 MHz GPIF */
#define CLOCK_RDY1 2
#define EDGE_RISING 0
#define EDGE_FALLING 1
#define EDGE_BOTH 2

struct clock_mode {
    unsigned char mode;
    unsigned char source;
    unsigned char edge;
};

#if IMAGE_KIND == KIND_CLOCK
/* What each external-clock mode means. The README repeats this table. The
 * analog images use the RDY0 rising-edge form for the strobe that a digital
 * pod gives out on CTL0. */
static __code const struct clock_mode clock_modes[] = {
    {1, CLOCK_IFCLK, EDGE_RISING}, {4, CLOCK_IFCLK, EDGE_FALLING}, {5, CLOCK_RDY0, EDGE_RISING},
    {6, CLOCK_RDY0, EDGE_FALLING}, {7, CLOCK_RDY0, EDGE_BOTH},     {8, CLOCK_RDY1, EDGE_RISING},
    {9, CLOCK_RDY1, EDGE_FALLING},
};
#endif

#if IMAGE_KIND == KIND_CLOCK || IMAGE_KIND == KIND_ANALOG
/* Waveforms of the RDY clocks: wait for the level before the edge, wait for
 * the edge, sample. For both edges the two halves alternate. */
static void waveform_rdy(unsigned char term, unsigned char edge) {
    unsigned char lf = GPIF_LFUNC_AND(term, term);
    gpif_clear_waveform();
    if (edge == EDGE_BOTH) {
        gpif_state(0, GPIF_BRANCH(1, 3), GPIF_DP, 0, lf);
        gpif_state(1, GPIF_BRANCH(1, 2), GPIF_DP, 0, lf);
        gpif_state(2, GPIF_BRANCH(GPIF_IDLE_STATE, 3), SAMPLE_OP, 0, TCX_LFUNC);
        gpif_state(3, GPIF_BRANCH(4, 3), GPIF_DP, 0, lf);
        gpif_state(4, GPIF_BRANCH(GPIF_IDLE_STATE, 1), SAMPLE_OP, 0, TCX_LFUNC);
    } else if (edge == EDGE_RISING) {
        gpif_state(0, GPIF_BRANCH(0, 1), GPIF_DP, 0, lf);
        gpif_state(1, GPIF_BRANCH(2, 1), GPIF_DP, 0, lf);
        gpif_state(2, GPIF_BRANCH(GPIF_IDLE_STATE, 0), SAMPLE_OP, 0, TCX_LFUNC);
    } else {
        gpif_state(0, GPIF_BRANCH(1, 0), GPIF_DP, 0, lf);
        gpif_state(1, GPIF_BRANCH(1, 2), GPIF_DP, 0, lf);
        gpif_state(2, GPIF_BRANCH(GPIF_IDLE_STATE, 0), SAMPLE_OP, 0, TCX_LFUNC);
    }
}
#endif

/* Builds the waveform and returns the IFCONFIG value that goes with it. */
static unsigned char prepare_waveform(unsigned char divider) {
#if IMAGE_KIND == KIND_CLOCK
    unsigned char i, source = CLOCK_IFCLK, edge = EDGE_RISING;
    (void)divider;
    for (i = 0; i < sizeof clock_modes / sizeof clock_modes[0]; i++) {
        if (clock_modes[i].mode == VARIANT) {
            source = clock_modes[i].source;
            edge = clock_modes[i].edge;
        }
    }
    if (source == CLOCK_IFCLK) {
        gpif_clear_waveform();
        gpif_state(0, GPIF_REEXECUTE | GPIF_BRANCH(GPIF_IDLE_STATE, 0), SAMPLE_OP, 0, TCX_LFUNC);
        return bmIFCFG_GPIF | (edge == EDGE_FALLING ? bmIFCLKPOL : 0);
    }
    waveform_rdy(source == CLOCK_RDY0 ? GPIF_TERM_RDY0 : GPIF_TERM_RDY1, edge);
#elif IMAGE_KIND == KIND_ANALOG
    (void)divider;
    waveform_rdy(GPIF_TERM_RDY0, EDGE_RISING);
#else
    waveform_divided(divider);
#endif
    return bmIFCLKSRC | bm3048MHZ | bmIFCFG_GPIF;
}

static void start_sampling(unsigned char divider) {
    GPIFABORT = 0xFF;
    SYNCDELAY;
    IFCONFIG = prepare_waveform(divider);
    SYNCDELAY;
    FIFORESET = bmNAKALL;
    SYNCDELAY;
    FIFORESET = 6;
    SYNCDELAY;
    FIFORESET = 0;
    SYNCDELAY;
    gpif_endless_count();
    gaps = 0;
    full_seen = 0;
    running = 1;
    GPIFTRIG = bmGPIFREAD | GPIF_EP6;
}

static void stop_sampling(void) {
    GPIFABORT = 0xFF;
    SYNCDELAY;
    running = 0;
    INPKTEND = 6; /* send the samples of the last, partly filled packet */
    SYNCDELAY;
}

static void service_sampling(void) {
    if (!running) return;
    if (EP6FIFOFLGS & bmFIFO_FULL) {
        if (!full_seen) bump_gaps();
        full_seen = 1;
    } else {
        full_seen = 0;
    }
    /* The transaction count ran out (after 2^32 samples): go on. */
    if (GPIFTRIG & bmGPIFDONE) GPIFTRIG = bmGPIFREAD | GPIF_EP6;
}

static void init_sampling(void) {
    EP6CFG = 0xE0; /* valid, IN, bulk, 512 bytes, four buffers */
    SYNCDELAY;
    EP6FIFOCFG = bmAUTOIN | (WIDE_BUS ? bmWORDWIDE : 0);
    SYNCDELAY;
    EP6AUTOINLENH = 0x02;
    SYNCDELAY;
    EP6AUTOINLENL = 0x00;
    SYNCDELAY;
    GPIFREADYCFG = bmTCXRDY5;
    SYNCDELAY;
}

static unsigned char go_divider(unsigned char requested) {
#if IMAGE_KIND == KIND_NODIGITAL
    (void)requested;
    return rate_divider;
#else
    return requested;
#endif
}

#endif /* SAMPLING_IMAGE */

/* ---- Pattern generator --------------------------------------------------- */

#if IMAGE_KIND == KIND_GENERATOR

#define FIFO_WRITE_WAVEFORM 32 /* waveform 1: GPIF writes from an OUT FIFO */
#define bmIDLEDRV 0x01         /* GPIFIDLECS: drive the data bus while the GPIF idles */
#define START_LENGTH 33

static __bit data_flowed;

static void init_generator(void) {
    unsigned char i;
    EP2CFG = 0xA0; /* valid, OUT, bulk, 512 bytes, four buffers */
    SYNCDELAY;
    FIFORESET = bmNAKALL;
    SYNCDELAY;
    FIFORESET = 2;
    SYNCDELAY;
    FIFORESET = 0;
    SYNCDELAY;
    EP2FIFOCFG = bmAUTOOUT | (WIDE_BUS ? bmWORDWIDE : 0);
    SYNCDELAY;
    for (i = 0; i < 4; i++) { /* arm the four OUT buffers */
        OUTPKTEND = bmSKIP | 2;
        SYNCDELAY;
    }
    EP2GPIFFLGSEL = 1; /* the record's FIFO-flag term is "EP2 empty" */
    SYNCDELAY;
    /* Between records and once the pattern is done, the outputs keep the last
     * value played instead of floating. */
    GPIFIDLECS = bmIDLEDRV;
    SYNCDELAY;
    IFCONFIG = bmIFCLKSRC | bm3048MHZ | bmIFCFG_GPIF;
    SYNCDELAY;
}

static void start_generator(void) {
    unsigned char i;
    GPIFABORT = 0xFF;
    SYNCDELAY;
    for (i = 0; i < 32; i++) WAVEDATA[FIFO_WRITE_WAVEFORM + i] = EP1OUTBUF[1 + i];
    gpif_endless_count();
    gaps = 0;
    data_flowed = 0;
    running = 1;
    GPIFTRIG = GPIF_EP2;
}

/* The record's waveform ends when EP2 runs empty; it is started again as soon
 * as data is back. */
static void service_generator(void) {
    if (!running || !(GPIFTRIG & bmGPIFDONE)) return;
    if (EP2FIFOFLGS & bmFIFO_EMPTY) {
        if (data_flowed) bump_gaps();
        data_flowed = 0;
        return;
    }
    data_flowed = 1;
    GPIFTRIG = GPIF_EP2;
}

#endif /* KIND_GENERATOR */

/* ---- EEPROM access ------------------------------------------------------- */

#if IMAGE_KIND == KIND_EEPROM

#define VENDOR_EEPROM 0xA2
/* The EEPROM answers at I2C address 0x51 and takes two address bytes, high
 * first. */
#define EEPROM_WRITE ((unsigned char)(0x51 << 1))
#define EEPROM_READ ((unsigned char)((0x51 << 1) | 1))
#define I2C_WAIT_LIMIT 20000
#define WRITE_POLL_LIMIT 200

static unsigned char configuration;
static unsigned char alt_setting;

/* Waits for the byte in hand; 0 on a bus error or a stuck bus. */
static unsigned char i2c_wait(void) {
    unsigned int n = I2C_WAIT_LIMIT;
    while (!(I2CS & bmI2C_DONE)) {
        if (I2CS & bmI2C_BERR || --n == 0) return 0;
    }
    return 1;
}

static unsigned char i2c_send(unsigned char b) {
    I2DAT = b;
    return i2c_wait() && (I2CS & bmI2C_ACK);
}

static void i2c_stop(void) {
    unsigned int n = I2C_WAIT_LIMIT;
    I2CS |= bmI2C_STOP;
    while ((I2CS & bmI2C_STOP) && --n)
        ;
}

/* START, device address for a write, the two address bytes. */
static unsigned char i2c_address(unsigned int addr) {
    I2CS |= bmI2C_START;
    return i2c_send(EEPROM_WRITE) && i2c_send(addr >> 8) && i2c_send(addr & 0xFF);
}

/* One byte at a time, each followed by polling for the end of the write
 * cycle, so that no page size has to be known. */
static void eeprom_write(unsigned int addr, unsigned char n) {
    unsigned char i, poll;
    for (i = 0; i < n; i++, addr++) {
        if (!i2c_address(addr) || !i2c_send(EP0BUF[i])) {
            i2c_stop();
            return;
        }
        i2c_stop();
        for (poll = 0; poll < WRITE_POLL_LIMIT; poll++) {
            I2CS |= bmI2C_START;
            if (i2c_send(EEPROM_WRITE)) break;
            i2c_stop();
        }
        i2c_stop();
    }
}

static void eeprom_read(unsigned int addr, unsigned char n) {
    unsigned char i;
    if (n == 0) return;
    if (!i2c_address(addr)) {
        i2c_stop();
        return;
    }
    I2CS |= bmI2C_START;
    if (!i2c_send(EEPROM_READ)) {
        i2c_stop();
        return;
    }
    if (n == 1) I2CS |= bmI2C_LASTRD;
    (void)I2DAT; /* starts the first byte */
    for (i = 0; i < n; i++) {
        if (!i2c_wait()) break;
        if (i + 2 == n) I2CS |= bmI2C_LASTRD;
        if (i + 1 == n) {
            I2CS |= bmI2C_STOP;
            EP0BUF[i] = I2DAT;
            return;
        }
        EP0BUF[i] = I2DAT;
    }
    i2c_stop();
}

static unsigned char ep0_wait(void) {
    while (EP0CS & bmEPBUSY) {
        if (USBIRQ & bmSUDAV) /* the host gave up and sent a new request */
            return 0;
    }
    return 1;
}

static void ep0_reply(unsigned char n) {
    EP0BCH = 0;
    EP0BCL = n;
}

static void vendor_eeprom(void) {
    unsigned int addr = SETUPDAT[2] | (SETUPDAT[3] << 8);
    unsigned int len = SETUPDAT[6] | (SETUPDAT[7] << 8);
    unsigned char n;
    if (SETUPDAT[0] & 0x80) {
        while (len) {
            n = len > 64 ? 64 : (unsigned char)len;
            if (!ep0_wait()) return;
            eeprom_read(addr, n);
            ep0_reply(n);
            addr += n;
            len -= n;
        }
    } else {
        while (len) {
            EP0BCL = 0; /* arm EP0 for the next OUT packet */
            if (!ep0_wait()) return;
            n = EP0BCL;
            if (n == 0 || n > len) break;
            eeprom_write(addr, n);
            addr += n;
            len -= n;
        }
    }
    EP0CS |= bmHSNAK;
}

static void service_setup(void) {
    unsigned char type, request;
    if (!(USBIRQ & bmSUDAV)) return;
    USBIRQ = bmSUDAV;
    type = SETUPDAT[0];
    request = SETUPDAT[1];
    if ((type & 0x60) == 0x40 && request == VENDOR_EEPROM) {
        vendor_eeprom();
        return;
    }
    if ((type & 0x60) == 0) {
        switch (request) {
            case 0x00: /* GET_STATUS */
                EP0BUF[0] = 0;
                EP0BUF[1] = 0;
                ep0_reply(2);
                EP0CS |= bmHSNAK;
                return;
            case 0x08: /* GET_CONFIGURATION */
                EP0BUF[0] = configuration;
                ep0_reply(1);
                EP0CS |= bmHSNAK;
                return;
            case 0x0A: /* GET_INTERFACE */
                EP0BUF[0] = alt_setting;
                ep0_reply(1);
                EP0CS |= bmHSNAK;
                return;
            case 0x09: /* SET_CONFIGURATION */
                configuration = SETUPDAT[2];
                EP0CS |= bmHSNAK;
                return;
            case 0x0B: /* SET_INTERFACE */
                alt_setting = SETUPDAT[2];
                EP0CS |= bmHSNAK;
                return;
            case 0x01: /* CLEAR_FEATURE */
            case 0x03: /* SET_FEATURE */
                EP0CS |= bmHSNAK;
                return;
            default:
                break;
        }
    }
    EP0CS |= bmEPSTALL | bmHSNAK; /* not served: descriptors stay the core's */
}

#endif /* KIND_EEPROM */

/* ---- EP1 OUT: commands --------------------------------------------------- */

static void handle_command(unsigned char n) {
    unsigned char cmd = EP1OUTBUF[0];
#if SAMPLING_IMAGE
    if (n == 2 && cmd == CMD_GO) {
        start_sampling(go_divider(EP1OUTBUF[1]));
        return;
    }
    if (n == 2 && cmd == CMD_STOP && EP1OUTBUF[1] == 0x01) {
        stop_sampling();
        return;
    }
#elif IMAGE_KIND == KIND_GENERATOR
    if (n == START_LENGTH && cmd == CMD_GO) {
        start_generator();
        return;
    }
    if (n == 2 && cmd == CMD_STOP && EP1OUTBUF[1] == 0x01) {
        GPIFABORT = 0xFF;
        running = 0;
        return;
    }
#endif
    (void)n;
    (void)cmd;
}

static void service_commands(void) {
    if (EP1OUTCS & bmEPBUSY) return; /* armed, nothing received */
    handle_command(EP1OUTBC);
    EP1OUTBC = 0; /* any write arms the endpoint again */
}

/* ---- Start-up and main loop ---------------------------------------------- */

static void init(void) {
    CPUCS = (CPUCS & ~bmCLKSPD) | bmCLKSPD_48MHZ;
#if IMAGE_KIND == KIND_EEPROM
    USBCS |= bmRENUM;
#else
    USBCS &= ~bmRENUM;
#endif
    REVCTL = bmDYN_OUT | bmENH_PKT;
    SYNCDELAY;
    EP1OUTCFG = 0xA0; /* valid, bulk */
    SYNCDELAY;
    EP1INCFG = 0xA0;
    SYNCDELAY;
    GPIFABORT = 0xFF;
    SYNCDELAY;
    GPIFWFSELECT = 0xE4; /* FIFO read: waveform 0, FIFO write: waveform 1 */
    SYNCDELAY;
    GPIFCTLCFG = 0;
    SYNCDELAY;
    GPIFIDLECS = 0;
    SYNCDELAY;
    GPIFIDLECTL = 0;
    SYNCDELAY;
#if SAMPLING_IMAGE
    init_sampling();
#elif IMAGE_KIND == KIND_GENERATOR
    init_generator();
#endif
    running = 0;
    gaps = 0;
    count_next = 0;
    hello_pending = 1;
    EP1OUTBC = 0; /* ready for the first command */
}

void main(void) {
    init();
#if IMAGE_KIND == KIND_NODIGITAL || IMAGE_KIND == KIND_ANALOG
    /* These run without a GO: the no-digital image is started with no digital
     * channel and the analog pod gets no command at all. */
    start_sampling(go_divider(0));
#endif
    for (;;) {
        service_status();
        service_commands();
#if SAMPLING_IMAGE
        service_sampling();
#elif IMAGE_KIND == KIND_GENERATOR
        service_generator();
#elif IMAGE_KIND == KIND_EEPROM
        service_setup();
#endif
    }
}
