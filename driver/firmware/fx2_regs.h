/*
 * fx2_regs.h: the FX2 registers that the pod's 8051 programs use, written
 * from the chip maker's register descriptions (SDCC syntax).
 *
 * The FX2 maps its control registers into external data memory (0xE400 to
 * 0xE7FF, plus the endpoint buffers above 0xF000) and a few more into the
 * 8051's special-function-register space. Only what the programs touch is
 * defined here.
 */
#ifndef VELTRA_FX2_REGS_H
#define VELTRA_FX2_REGS_H

#define FX2_XREG(name, addr) __xdata __at(addr) volatile unsigned char name

/* GPIF waveform memory: four waveforms of 32 bytes. Each holds, for states 0
 * to 7, the length/branch bytes, then the opcodes, the outputs and the logic
 * functions. */
__xdata __at(0xE400) volatile unsigned char WAVEDATA[128];

/* General configuration. */
FX2_XREG(CPUCS, 0xE600);
FX2_XREG(IFCONFIG, 0xE601);
FX2_XREG(FIFORESET, 0xE604);
FX2_XREG(REVCTL, 0xE60B);

/* Endpoint configuration. */
FX2_XREG(EP1OUTCFG, 0xE610);
FX2_XREG(EP1INCFG, 0xE611);
FX2_XREG(EP2CFG, 0xE612);
FX2_XREG(EP6CFG, 0xE614);
FX2_XREG(EP2FIFOCFG, 0xE618);
FX2_XREG(EP6FIFOCFG, 0xE61A);
FX2_XREG(EP6AUTOINLENH, 0xE624);
FX2_XREG(EP6AUTOINLENL, 0xE625);
FX2_XREG(INPKTEND, 0xE648);
FX2_XREG(OUTPKTEND, 0xE649);

/* Interrupt requests (polled here, never enabled). */
FX2_XREG(USBIRQ, 0xE65D);

/* I2C controller. */
FX2_XREG(I2CS, 0xE678);
FX2_XREG(I2DAT, 0xE679);
FX2_XREG(I2CTL, 0xE67A);

/* USB control. */
FX2_XREG(USBCS, 0xE680);

/* Endpoint byte counts and control/status. */
FX2_XREG(EP0BCH, 0xE68A);
FX2_XREG(EP0BCL, 0xE68B);
FX2_XREG(EP1OUTBC, 0xE68D);
FX2_XREG(EP1INBC, 0xE68F);
FX2_XREG(EP0CS, 0xE6A0);
FX2_XREG(EP1OUTCS, 0xE6A1);
FX2_XREG(EP1INCS, 0xE6A2);
FX2_XREG(EP2FIFOFLGS, 0xE6A7);
FX2_XREG(EP6FIFOFLGS, 0xE6A9);
__xdata __at(0xE6B8) volatile unsigned char SETUPDAT[8];

/* GPIF. */
FX2_XREG(GPIFWFSELECT, 0xE6C0);
FX2_XREG(GPIFIDLECS, 0xE6C1);
FX2_XREG(GPIFIDLECTL, 0xE6C2);
FX2_XREG(GPIFCTLCFG, 0xE6C3);
FX2_XREG(GPIFTCB3, 0xE6CE);
FX2_XREG(GPIFTCB2, 0xE6CF);
FX2_XREG(GPIFTCB1, 0xE6D0);
FX2_XREG(GPIFTCB0, 0xE6D1);
FX2_XREG(EP2GPIFFLGSEL, 0xE6D2);
FX2_XREG(GPIFREADYCFG, 0xE6F3);
FX2_XREG(GPIFABORT, 0xE6F5);

/* Endpoint buffers. */
__xdata __at(0xE740) volatile unsigned char EP0BUF[64];
__xdata __at(0xE780) volatile unsigned char EP1OUTBUF[64];
__xdata __at(0xE7C0) volatile unsigned char EP1INBUF[64];

/* Special-function registers. */
__sfr __at(0x90) IOB;
__sfr __at(0xB0) IOD;
__sfr __at(0xBB) GPIFTRIG;

/* Bits. */
#define bmCLKSPD_48MHZ 0x10 /* CPUCS: 8051 clock 48 MHz */
#define bmCLKSPD 0x18
#define bmIFCLKSRC 0x80   /* IFCONFIG: internal interface clock */
#define bm3048MHZ 0x40    /* IFCONFIG: internal clock is 48 MHz */
#define bmIFCLKPOL 0x10   /* IFCONFIG: invert the interface clock */
#define bmIFCFG_GPIF 0x02 /* IFCONFIG: ports B and D are the GPIF data bus */
#define bmNAKALL 0x80     /* FIFORESET */
#define bmDYN_OUT 0x02    /* REVCTL */
#define bmENH_PKT 0x01    /* REVCTL */
#define bmAUTOOUT 0x10    /* EPxFIFOCFG */
#define bmAUTOIN 0x08
#define bmWORDWIDE 0x01
#define bmSKIP 0x80   /* OUTPKTEND */
#define bmSUDAV 0x01  /* USBIRQ */
#define bmRENUM 0x02  /* USBCS: the 8051 answers control requests */
#define bmHSNAK 0x80  /* EP0CS: write 1 to end the status stage */
#define bmEPBUSY 0x02 /* EPxCS */
#define bmEPSTALL 0x01
#define bmFIFO_FULL 0x01 /* EPxFIFOFLGS */
#define bmFIFO_EMPTY 0x02
#define bmGPIFDONE 0x80 /* GPIFTRIG: the GPIF is idle */
#define bmGPIFREAD 0x04 /* GPIFTRIG: FIFO read (bus to IN endpoint) */
#define GPIF_EP2 0x00
#define GPIF_EP6 0x02
#define bmTCXRDY5 0x20   /* GPIFREADYCFG: term 5 is the count expiry */
#define bmI2C_START 0x80 /* I2CS */
#define bmI2C_STOP 0x40
#define bmI2C_LASTRD 0x20
#define bmI2C_BERR 0x04
#define bmI2C_ACK 0x02
#define bmI2C_DONE 0x01

/* GPIF opcode bits, branch fields and logic terms. */
#define GPIF_DP 0x01
#define GPIF_DATA 0x02
#define GPIF_REEXECUTE 0x80
#define GPIF_BRANCH(on1, on0) (((on1) << 3) | (on0))
#define GPIF_IDLE_STATE 7
#define GPIF_TERM_RDY0 0
#define GPIF_TERM_RDY1 1
#define GPIF_TERM_TCX 5 /* with bmTCXRDY5 */
#define GPIF_LFUNC_AND(a, b) (((a) << 3) | (b))

/* Some FIFO registers need a few cycles between accesses when the interface
 * clock differs from the 8051's. */
#define SYNCDELAY __asm__("nop\n\tnop\n\tnop\n\tnop")

#endif
