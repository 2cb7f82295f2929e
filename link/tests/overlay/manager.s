; A small overlay manager for the tests: loads a segment from the file named
; in its header when one of its table entries is called, makes its entries
; branches (from the segment's branch table) and the other segments of the
; partition unloaded again. A call out of a resident segment into another
; segment of the same partition returns through ret_stub, which reloads the
; caller's segment first.
        AREA    |mgrcode|, CODE, READONLY
        EXPORT  |Image$$load_seg|
        EXPORT  |Image$$overlay_init|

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
        LDR     r2, [r1, #4]
        LDR     r3, [r1, #8]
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
        LDR     r1, [r4, #4]
        LDR     r2, [r4, #8]
        LDR     r3, [r4]
        SUB     r2, r2, r1
        ADD     r2, r2, r3
        MOV     r0, r5
        SWI     0x6A
        CMP     r0, #0
        BNE     fail
        MOV     r0, r5
        SWI     0x68
        LDR     r3, [r4]
        LDR     r1, [r4, #8]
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

; Its state lives in the linker's Overlay$$Data area (zero-initialised).
        AREA    |Overlay$$Data|, DATA, COMMON
resident DCD    0
retsp   DCD     0
retstack %      64
        END
