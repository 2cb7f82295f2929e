; Segment ov_b: fb(n) = 2n, printing B.
        AREA    |b1code|, CODE, READONLY
        EXPORT  fb
fb      MOV     r1, r0
        MOV     r0, #66
        SWI     0
        ADD     r0, r1, r1
        MOV     pc, lr
        END
