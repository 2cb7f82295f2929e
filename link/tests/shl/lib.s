; A small shared library: twice(n), add3(n) and the greeting it shares
; with its clients through the copy of its initial data.
        AREA    |libcode|, CODE, READONLY, REENTRANT
        EXPORT  twice
        EXPORT  add3 [LEAF]
; Not a leaf: a call through the library enters after the first
; instruction, which would stop the program if it ran.
twice   DCD     0xE7F000F0
        ADD     r0, r0, r0
        MOV     pc, lr
add3    ADD     r0, r0, #3
        MOV     pc, lr

        AREA    |libdata|, DATA
        EXPORT  greeting
greeting DCB    "Hi", 0, 0
        END
