; A program for the simulator's end-to-end tests (sim/tests/toolchain_test.cpp).
        AREA |code|, CODE, READONLY
        ENTRY
main    MOV     r9, lr
        LDR     r8, =text
        MOV     r1, #0
len     LDRB    r2, [r8, r1]
        CMP     r2, #0
        ADDNE   r1, r1, #1
        BNE     len
        MOV     r3, #1
outer   CMP     r3, r1
        BGE     done
        LDRB    r4, [r8, r3]
        SUB     r5, r3, #1
inner   CMP     r5, #0
        BLT     place
        LDRB    r6, [r8, r5]
        CMP     r6, r4
        BLE     place
        ADD     r7, r5, #1
        STRB    r6, [r8, r7]
        SUB     r5, r5, #1
        B       inner
place   ADD     r7, r5, #1
        STRB    r4, [r8, r7]
        ADD     r3, r3, #1
        B       outer
done    MOV     r0, r8
        SWI     0x02
        MOV     r0, #10
        SWI     0x00
        MOV     pc, r9
        AREA |data|, DATA
text    DCB     "THEQUICKBROWNFOXJUMPSOVERTHELAZYDOG", 0
        END
