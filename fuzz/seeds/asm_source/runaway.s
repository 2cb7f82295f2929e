
; input that must stop with an error, not run on or fill memory
        AREA |d|, DATA
        MACRO
        R $n
        IF $n > 0
        R $n-1
        R $n-1
        ENDIF
        MEND
        R 30
        MACRO
        SELF
        SELF
        MEND
        SELF
        GBLA i
        WHILE {TRUE}
i       SETA i + 1
        WEND
        % 0x7FFFFFFF
        AREA |z|, NOINIT
        % 0xFFFFFFF0
        % 0x100
        ALIGN 0x80000000
        DCB 1
        END
