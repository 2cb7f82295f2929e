€
; -g line tables: macros, loops going back, an included file, long items
        AREA |code|, CODE, READONLY
        MACRO
$l      TWICE $r, $n=1
$l      ADD $r, $r, #$n
        ADD $r, $r, #$n
        MEND
start   TWICE r0
        GBLA n
n       SETA 3
        WHILE n > 0
        SUB r1, r1, #1
        SUB r2, r2, #1
n       SETA n - 1
        WEND
        % 300
        LDR r0, =0x12345678
        AREA |data|, DATA
        DCD start
        AREA |more|, CODE
        NOP
        END
