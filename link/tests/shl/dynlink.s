; A small __rt_dynlink for the tests. On the first call into a stub's
; veneers it loads the library image named by the stub's parameter block,
; binds every veneer to its function, copies the shared data's initial
; values into the client's room for them, then makes the call that
; started it. The veneers' word pairs (an index, then the address the
; veneer jumps to) are found walking back from the tail, skipping the
; ADD/LDMIA pair an entry may begin with. Entered from the stub's common tail with r0-r6 and lr on the
; stack, r0 the tail's address and ip the index of the entry called; the
; stub has the SHL$$data words, so the parameter block starts at tail+24.
        AREA    |dlcode|, CODE, READONLY
        EXPORT  |__rt_dynlink|
        IMPORT  |EFT$$Offset|
|__rt_dynlink|
        STMFD   sp!, {r7-r11}
        MOV     r4, r0
        MOV     r5, ip
        ADD     r0, r4, #24
        MOV     r1, #1
        SWI     0x66
        MOVS    r6, r0
        BEQ     fail
        SWI     0x6C
        MOV     r2, r0
        MOV     r0, r6
        LDR     r1, =library
        SWI     0x6A
        CMP     r0, #0
        BNE     fail
        MOV     r0, r6
        SWI     0x68
        LDR     r1, =library
        LDR     r2, =|EFT$$Offset|
        ADD     r2, r1, r2
        LDR     r3, [r2]
        MOV     r7, r4
        MOV     r8, r3
bind    SUBS    r8, r8, #1
        BLT     copy
        ADD     r9, r2, r8, LSL #2
        LDR     r9, [r9, #4]
        ADD     r9, r9, r2
        STR     r9, [r7, #-4]
        SUB     r7, r7, #8
        LDR     r9, [r7, #-8]
        LDR     r10, =0xE28FC000
        CMP     r9, r10
        SUBEQ   r7, r7, #8
        B       bind
copy    ADD     r9, r2, r3, LSL #2
        LDR     r10, [r9, #4]
        LDR     r11, [r9, #8]
        ADD     r11, r11, r1
        LDR     r8, [r4, #20]
cloop   SUBS    r10, r10, #4
        LDRGE   r9, [r11], #4
        STRGE   r9, [r8], #4
        BGT     cloop
        ADD     r10, r2, r5, LSL #2
        LDR     ip, [r10, #4]
        ADD     ip, ip, r2
        LDMFD   sp!, {r7-r11}
        LDMFD   sp!, {r0-r6, lr}
        MOV     pc, ip
fail    DCD     0xE7F000F0

        AREA    |dlbuf|, DATA
library %       1024
        END
