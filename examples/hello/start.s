# The program's entry point. The host's own start files use relocation types
# that kn does not know, so the demo brings this small one: it hands argc and
# argv to main and leaves through exit, so the C library flushes its buffers.
        .text
        .globl  _start
        .type   _start, @function
_start:
        xorl    %ebp, %ebp
        movl    (%rsp), %edi
        leaq    8(%rsp), %rsi
        andq    $-16, %rsp
        call    main
        movl    %eax, %edi
        call    exit
        hlt
        .size   _start, . - _start
        .section .note.GNU-stack, "", @progbits
