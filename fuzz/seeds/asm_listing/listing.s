#        TTL  Seed listing
        SUBT every listing control
        OPT  65536+16384
        AREA |code|, CODE, READONLY
        GBLS s
s       SETS "bar|and\x01\x7F\xC1 text that is long"
        GBLA n
n       SETA 3
        WHILE n > 0
        DCB  n, n, n, n
n       SETA n - 1
        WEND
        MACRO
$l      TWICE $a
$l      ADD  $a, $a, $a
        MEXIT
        MEND
lab     TWICE r3
        LDR  r0, =0x12345678
        LDR  r1, =lab
        IMPORT ext
        BL   ext
        ORG  2
        OPT  4
        OPT  8
        IF   {FALSE}
        NOP
        ENDIF
        B    nowhere
K       EQU  later
later   DCD  K
        LTORG
        END
