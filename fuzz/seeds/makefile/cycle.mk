# cycle
a: b
b: a c\
 d
.DEFAULT:
	echo $@ \#x
.SILENT:
