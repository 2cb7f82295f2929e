; A program for the simulator's end-to-end tests (sim/tests/toolchain_test.cpp).
        AREA |code|, CODE, READONLY
        ENTRY
main    MOV     r0, #15
        MOV     r9, lr
        BL      fib
        MOV     pc, r9
fib     CMP     r0, #2
        MOVLT   pc, lr
        STMFD   sp!, {r4, r5, lr}
        MOV     r4, r0
        SUB     r0, r4, #1
        BL      fib
        MOV     r5, r0
        SUB     r0, r4, #2
        BL      fib
        ADD     r0, r0, r5
        LDMFD   sp!, {r4, r5, pc}
        END
