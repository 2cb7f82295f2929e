; A program for the simulator's end-to-end tests (sim/tests/toolchain_test.cpp):
; square roots of 2, 3, ..., 10 by Newton's iteration in single precision,
; checked against SQT; prints one letter per root: "=" when the iteration
; converged to the correctly rounded root, "!" otherwise, and then the
; number of iterations in all as a decimal.
        AREA |code|, CODE, READONLY
        ENTRY
main    MOV     r9, lr
        MOV     r6, #0                  ; iterations
        MOV     r4, #2
value   FLTS    f0, r4                  ; a
        MVFS    f1, f0                  ; guess
newton  ADD     r6, r6, #1
        DVFS    f2, f0, f1
        ADFS    f2, f2, f1
        MUFS    f2, f2, #0.5
        CMF     f2, f1
        MVFS    f1, f2
        BNE     newton
        SQTS    f3, f0
        CMF     f1, f3
        MOVEQ   r0, #61
        MOVNE   r0, #33
        SWI     0x00
        ADD     r4, r4, #1
        CMP     r4, #11
        BLT     value
        MOV     r0, #32
        SWI     0x00
        MOV     r0, r6
        MOV     r1, #0
tens    CMP     r0, #10
        SUBGE   r0, r0, #10
        ADDGE   r1, r1, #1
        BGE     tens
        MOV     r5, r0
        ADD     r0, r1, #48
        SWI     0x00
        ADD     r0, r5, #48
        SWI     0x00
        MOV     r0, #10
        SWI     0x00
        MOV     pc, r9
        END
