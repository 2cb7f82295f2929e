; directives and expressions
        AREA |data|, DATA
        GBLA n
n       SETA 3
        WHILE n > 0
        DCD n, n * 2 + 1, -1 :SHR: 28
n       SETA n - 1
        WEND
        GBLS s
s       SETS "ab" :CC: :STR: 255
lab$n.x DCB "$s", 0
        IF :DEF: n :LAND: {TRUE}
        DCW 65535
        ELSE
        % 4
        ENDIF
        ^ 0, r9
x       # 4
        ALIGN 16, 4
        AREA |c|, CODE
        IMPORT ext
        EXPORT start
start   LDR r0, =0x12345678
        LDR r1, x
        BL ext
1       B %B1
        ADRL r2, start
        LTORG
        GET inc.s
        END
