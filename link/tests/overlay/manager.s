; A small overlay manager for the tests: loads a segment from the file named
; in its header when one of its table entries is called, makes its entries
; branches (from the segment's branch table) and the other segments of the
; partition unloaded again. A call out of a resident segment into another
; segment of the same partition returns through ret_stub, which reloads the
; caller's segment first. A segment laid out at 0 (a relocatable image)
; is loaded at the end of the root's zero-initialised part and relocated
; by the list that follows its branch table; its header's words for the
; other segments of its partition are then relative to its own header.
        AREA    |mgrcode|, CODE, READONLY
        EXPORT  |Image$$load_seg|
        EXPORT  |Image$$overlay_init|
        IMPORT  |Image$$RO$$Base|
        IMPORT  |_end|

|Image$$overlay_init|
        LDR     r0, =resident
        MOV     r1, #0
        STR     r1, [r0]
        LDR     r0, =retsp
        LDR     r1, =retstack
        STR     r1, [r0]
        MOV     pc, lr

; lr: word 1 of the called segment's header. The entries from the one
; called up to the header now hold the return address.
|Image$$load_seg|
        STMFD   sp!, {r0-r9}
        MOV     r4, lr
        LDR     r5, [r4]
        SUB     r6, r4, r5
        SUB     r6, r6, #4
        LDR     r8, =0xE50FE008
        MOV     r7, r6
find    LDR     r9, [r7]
        CMP     r9, r8
        ADDEQ   r7, r7, #4
        BEQ     find
        SUB     r1, r4, #4
        MOV     r2, r7
rest    CMP     r2, r1
        STRLO   r8, [r2], #4
        BLO     rest
        LDR     r0, =resident
        LDR     r1, [r0]
        CMP     r1, #0
        BEQ     load_it
        BL      placed
        CMP     r9, r2
        BLO     load_it
        CMP     r9, r3
        BHS     load_it
        LDR     r0, =retsp
        LDR     r2, [r0]
        STMIA   r2!, {r1, r9}
        STR     r2, [r0]
        ADR     r9, ret_stub
load_it MOV     r0, r4
        BL      load
        MOV     lr, r9
        MOV     ip, r7
        LDMFD   sp!, {r0-r9}
        MOV     pc, ip

ret_stub
        STMFD   sp!, {r0-r9}
        LDR     r0, =retsp
        LDR     r2, [r0]
        LDMDB   r2!, {r1, r9}
        STR     r2, [r0]
        MOV     r0, r1
        BL      load
        MOV     ip, r9
        LDMFD   sp!, {r0-r9}
        MOV     pc, ip

; r0: word 1 of the header of the segment to make resident.
load    STMFD   sp!, {r4-r8, lr}
        MOV     r4, r0
        ADD     r0, r4, #12
        MOV     r1, #1
        SWI     0x66
        MOVS    r5, r0
        BEQ     fail
        MOV     r1, r4
        BL      placed
        MOV     r7, r2
        MOV     r0, r5
        SWI     0x6C
        MOV     r2, r0
        MOV     r1, r7
        MOV     r0, r5
        SWI     0x6A
        CMP     r0, #0
        BNE     fail
        MOV     r0, r5
        SWI     0x68
        LDR     r0, [r4, #4]
        CMP     r0, #0
        BLEQ    relocate
        MOV     r1, r4
        BL      placed
        MOV     r1, r3
        LDR     r3, [r4]
        SUB     r2, r4, r3
        SUB     r2, r2, #4
cpy     CMP     r3, #0
        BEQ     others
        LDR     r6, [r1], #4
        STR     r6, [r2], #4
        SUB     r3, r3, #4
        B       cpy
others  LDR     r5, [r4, #24]
        ADD     r6, r4, #28
        LDR     r8, =0xE50FE008
oloop   CMP     r5, #0
        BEQ     done
        LDR     r7, [r6], #4
        LDR     r0, [r4, #4]
        CMP     r0, #0
        ADDEQ   r7, r7, r4
        LDR     r3, [r7]
        SUB     r2, r7, r3
        SUB     r2, r2, #4
        SUB     r1, r7, #4
oclr    CMP     r2, r1
        STRLO   r8, [r2], #4
        BLO     oclr
        SUB     r5, r5, #4
        B       oloop
done    LDR     r0, =resident
        STR     r4, [r0]
        LDMFD   sp!, {r4-r8, pc}
fail    DCD     0xE7F000F0

; r1: word 1 of a segment's header. Out: r2 and r3, where its areas begin
; and end once loaded.
placed  LDR     r2, [r1, #4]
        LDR     r3, [r1, #8]
        CMP     r2, #0
        MOVNE   pc, lr
        LDR     r2, =|_end|
        ADD     r3, r3, r2
        MOV     pc, lr

; r4: word 1 of the header of a segment loaded at r7. Each entry of its
; relocation list is a position in the segment with a code in bits 30-28:
; 1 a word less the root's base, 2 a word of the segment, 3 an instruction
; reaching the root, 7 a branch table word.
relocate STMFD  sp!, {r0-r6, r8, lr}
        LDR     r0, [r4, #8]
        LDR     r1, [r4]
        ADD     r0, r0, r1
        ADD     r0, r0, r7
        LDR     r6, =|Image$$RO$$Base|
        SUB     r6, r6, #128
rloop   LDR     r1, [r0], #4
        CMN     r1, #1
        BEQ     rdone
        MOV     r2, r1, LSR #28
        BIC     r1, r1, #0xF0000000
        ADD     r1, r1, r7
        LDR     r3, [r1]
        CMP     r2, #1
        ADDEQ   r3, r3, r6
        CMP     r2, #2
        ADDEQ   r3, r3, r7
        CMP     r2, #3
        SUBEQ   r5, r6, r7
        CMP     r2, #7
        SUBEQ   r5, r7, r6
        CMP     r2, #3
        CMPNE   r2, #7
        BNE     rstore
        MOV     r8, r3, LSR #24
        ADD     r3, r3, r5, ASR #2
        BIC     r3, r3, #0xFF000000
        ORR     r3, r3, r8, LSL #24
rstore  STR     r3, [r1]
        B       rloop
rdone   LDMFD   sp!, {r0-r6, r8, pc}

; Its state lives in the linker's Overlay$$Data area (zero-initialised).
        AREA    |Overlay$$Data|, DATA, COMMON
resident DCD    0
retsp   DCD     0
retstack %      64
        END
