        AREA |d|, DATA
        MACRO
$l      PUT $a, $b=7
$l      DCB $a, $b
        MEND
        MACRO
        LBL $x
$x.DEF  DCB 0
        EXPORT $x.DEF
        MEND
        PUT 2, |
lab     PUT 3, 4
        LBL ABC
        END
        MACRO
        LOOP $n
        LCLA i
i       SETA $n
1       SUBS r0, r0, #i
        BNE %BT1
        MEND
        MACRO
        BAD
        FOO
        MEND
1       MOV r0, r0
        LOOP 3
        B %B1
        BAD
        END
