; files.s - the command line and the file services: prints its command
; line, writes a file, reads it back, prints what it read, removes it.
KSWI_PutString  EQU     0x02
KSWI_Environment EQU    0x10
KSWI_Exit       EQU     0x11
KSWI_Remove     EQU     0x64
KSWI_Open       EQU     0x66
KSWI_Close      EQU     0x68
KSWI_Write      EQU     0x69
KSWI_Read       EQU     0x6A
KSWI_Length     EQU     0x6C

Mode_ReadBinary  EQU    1
Mode_WriteBinary EQU    5

        AREA    |files|, CODE, READONLY
        ENTRY

main    ADR     r0, said
        SWI     KSWI_PutString
        SWI     KSWI_Environment        ; r0 = the command line
        SWI     KSWI_PutString
        ADR     r0, newline
        SWI     KSWI_PutString

        ADR     r0, name                ; write the file
        MOV     r1, #Mode_WriteBinary
        SWI     KSWI_Open               ; r0 = handle, 0 on failure
        MOVS    r4, r0
        BEQ     failed
        ADR     r1, text
        MOV     r2, #text_end - text
        SWI     KSWI_Write              ; r0 = bytes not written
        MOV     r0, r4
        SWI     KSWI_Close

        ADR     r0, name                ; read it back
        MOV     r1, #Mode_ReadBinary
        SWI     KSWI_Open
        MOVS    r4, r0
        BEQ     failed
        SWI     KSWI_Length             ; r0 = the file's length
        MOV     r5, r0
        MOV     r0, r4
        LDR     r1, =buffer
        MOV     r2, r5
        SWI     KSWI_Read               ; r0 = bytes not read
        MOV     r0, r4
        SWI     KSWI_Close
        LDR     r0, =buffer
        MOV     r1, #0
        STRB    r1, [r0, r5]            ; end the text with a zero
        SWI     KSWI_PutString

        ADR     r0, name
        SWI     KSWI_Remove
        SWI     KSWI_Exit

failed  ADR     r0, cannot
        SWI     KSWI_PutString
        SWI     KSWI_Exit

said    DCB     "Command line: ", 0
newline DCB     10, 0
name    DCB     "files.tmp", 0
cannot  DCB     "cannot open files.tmp", 10, 0
text    DCB     "Read back from files.tmp", 10
text_end
        ALIGN
        LTORG

        AREA    |filesdata|, DATA
buffer  %       64
        END
