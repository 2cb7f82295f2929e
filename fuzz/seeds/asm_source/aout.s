 
@ a.out-style source: sections, dot directives, statements split by ";"
        .text
        .global main
        IMPORT puts
main:   ldr r0, #msg ; bl puts
1:      subs r1, r1, #1
        bne 1b
        b data_code
        .pool
        .data
msg:    .asciz "hi"
        .align 2
        .word msg, puts
        .short 1, 2
        .byte 3
        .float 1.5
        .double 2.5
data_code: mov r0, r0
        .bss
buf:    .space 16
