; A program for the simulator's end-to-end tests (sim/tests/toolchain_test.cpp).
        AREA |code|, CODE, READONLY
        ENTRY
main    MOV     r9, lr
        LDR     r1, =msg
        MOV     r3, #1
        MOV     r4, #0
loop    LDRB    r5, [r1], #1
        CMP     r5, #0
        BEQ     finish
        ADD     r3, r3, r5
        ADD     r4, r4, r3
        B       loop
finish  EOR     r7, r3, r4, LSL #16
        MOV     r6, #8
hex     MOV     r0, r7, LSR #28
        CMP     r0, #10
        ADDLT   r0, r0, #48
        ADDGE   r0, r0, #55
        SWI     0x00
        MOV     r7, r7, LSL #4
        SUBS    r6, r6, #1
        BNE     hex
        MOV     r0, #10
        SWI     0x00
        MOV     pc, r9
msg     DCB     "The quick brown fox jumps over the lazy dog", 0
        END
