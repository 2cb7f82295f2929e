; The root: calls into both segments directly and through a pointer.
        AREA    |rootcode|, CODE, READONLY
        IMPORT  fa
        IMPORT  fb
        ENTRY
        MOV     r0, #3
        BL      fa
        BL      digit
        MOV     r0, #1
        BL      fb
        BL      digit
        LDR     r1, =fa
        MOV     r0, #0
        MOV     lr, pc
        MOV     pc, r1
        BL      digit
        MOV     r0, #10
        SWI     0
        SWI     0x11
digit   ADD     r0, r0, #48
        SWI     0
        MOV     pc, lr
        END
