CC = cc
VPATH = src lib
.SUFFIXES: .o .s
.s.o:
	zelasm -o $@ $<
all: x.o y.o ; echo $(CC) $?
x.o: defs.h
lib:: a.c
	-echo a $*.lst
lib:: b.c
	@echo b
