; Segment ov_a: fa(n) = fb(n) + 1, printing A before and a after the call
; into the other segment of its partition.
        AREA    |a1code|, CODE, READONLY
        EXPORT  fa
        IMPORT  fb
fa      STMFD   sp!, {r4, lr}
        MOV     r4, r0
        BL      show_a
        MOV     r0, r4
        BL      fb
        ADD     r4, r0, #1
        MOV     r0, #97
        SWI     0
        MOV     r0, r4
        LDMFD   sp!, {r4, pc}
show_a  MOV     r0, #65
        SWI     0
        MOV     pc, lr
        END
