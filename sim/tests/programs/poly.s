; A program for the simulator's end-to-end tests (sim/tests/toolchain_test.cpp):
; evaluates p(x) = 3x^3 - 2x^2 + x - 5 by Horner's rule in double precision at
; x = -2.0, -1.5, ..., 2.0 and prints each value to three decimals.
        AREA |code|, CODE, READONLY
        ENTRY
main    MOV     r9, lr
        LDFD    f1, =-2.0               ; x
        MOV     r8, #9                  ; points
point   ADR     r1, coeffs
        LDFD    f0, [r1], #8            ; leading coefficient
        MOV     r2, #3
horner  MUFD    f0, f0, f1
        LDFD    f2, [r1], #8
        ADFD    f0, f0, f2
        SUBS    r2, r2, #1
        BNE     horner
        BL      print3
        ADFD    f1, f1, #0.5
        SUBS    r8, r8, #1
        BNE     point
        MOV     pc, r9

; Prints f0 as [-]digits.ddd and a newline (r0-r7 used).
print3  MOV     r7, lr
        MUFD    f3, f0, #10
        MUFD    f3, f3, #10
        MUFD    f3, f3, #10
        FIXD    r4, f3                  ; thousandths, rounded to nearest
        CMP     r4, #0
        MOVLT   r0, #45
        SWILT   0x00
        RSBLT   r4, r4, #0
        MOV     r5, #0                  ; digits pushed
digits  MOV     r0, r4
        BL      div10                   ; r0 = r4 / 10, r1 = r4 % 10
        ADD     r1, r1, #48
        STMFD   sp!, {r1}
        ADD     r5, r5, #1
        MOV     r4, r0
        CMP     r5, #4
        BLT     digits
        CMP     r4, #0
        BNE     digits
pop     LDMFD   sp!, {r0}
        SWI     0x00
        CMP     r5, #4
        MOVEQ   r0, #46
        SWIEQ   0x00
        SUBS    r5, r5, #1
        BNE     pop
        MOV     r0, #10
        SWI     0x00
        MOV     pc, r7

; r0 / 10 in r0, remainder in r1 (r0 non-negative).
div10   MOV     r1, r0
        MOV     r0, #0
d10     CMP     r1, #10
        SUBGE   r1, r1, #10
        ADDGE   r0, r0, #1
        BGE     d10
        MOV     pc, lr

coeffs  DCFD    3.0, -2.0, 1.0, -5.0
        END
