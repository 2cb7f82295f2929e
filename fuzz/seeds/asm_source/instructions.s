        AREA |c|, CODE
        MOV r0, #0x3FC
        MOV r0, #-1
        ADD r0, r0, #-4
        CMP r0, #-1
        MOV r1, r2, LSL #3
        MOV r0, r1, ASR #32
        ldr r0, =0xFF00
        LDR r0, [r1, #4]!
        LDR r0, [r1], #-4
        SWI 0x123456
        B .
        LDMFD sp!, {r0-r3, pc}
        STMFD sp!, {r0-r3, lr}
        SWPB r0, r1, [r2]
        MRS r0, CPSR
        MSR CPSR_flg, r0
        UMULL r0, r1, r2, r3
        LDFD f0, [r1, #8]
        ADFS f0, f1, #1
        MVFD f0, f1
start   BLT start
        BLLT start
        ADRL r0, 0x1234
        END
