        MACRO
$l      SWAP $a, $b
$l      EOR $a, $a, $b
        EOR $b, $a, $b   ; the middle one
        EOR $a, $a, $b
        MEND
        MACRO
$l      OUTER $x, $y
$l      SWAP $x, $y
; a comment line in the body
1       ADD $x, $x, #1
        BNE %B1
        DCB "$x|$y|", \
            $y.0
        IF :DEF: late
        MOV $y, #3
        ENDIF
        MEND
        AREA |c|, CODE
        GBLA i
        OUTER r1, r2
first   OUTER r3, r4
        WHILE i < 200
        SWAP r5, r6
i       SETA i + 1
        WEND
late    MOV r0, r0
        OUTER r11, r12
        END
