; hello.s - "hello world" for the Kalmon environment.
;
; Build and run:
;   zelasm hello.s                  (writes hello.o)
;   zellink -o hello hello.o        (writes the ZIF image hello)
;   echo go | zelsd hello           (runs it on the simulator)
;
; The program writes its greeting through Kalmon's console SWIs, counts
; from 1 to 3 with single characters, and leaves through the exit SWI.

; Kalmon services
KSWI_PutChar    EQU     0x00            ; R0 = character
KSWI_PutString  EQU     0x02            ; R0 = address of a zero-terminated string
KSWI_Exit       EQU     0x11

; PRINT string: writes a zero-terminated string found at a label.
        MACRO
$label  PRINT   $text
$label  LDR     r0, =$text              ; the address comes from a literal pool
        SWI     KSWI_PutString
        MEND

        AREA    |hello|, CODE, READONLY
        EXPORT  main
        ENTRY

main    PRINT   greeting
        MOV     r4, #'1'                ; count from 1 to 3
1       MOV     r0, r4
        SWI     KSWI_PutChar
        MOV     r0, #' '
        SWI     KSWI_PutChar
        ADD     r4, r4, #1
        CMP     r4, #'3'
        BLE     %B1
        PRINT   farewell
        SWI     KSWI_Exit

        LTORG

greeting DCB    "Hello, world!", 10, 0
farewell DCB    10, "Goodbye.", 10, 0
        ALIGN

        END
