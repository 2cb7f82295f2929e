/* A recursive-descent evaluator of integer expressions, with a table of
   operators reached through a typedef'd function pointer. */
#include <stdio.h>
#include <string.h>

/* Each operator's arithmetic is reached through this type, so parse_expr needs no switch on the
   symbol. */
typedef long (*binop_fn)(long a, long b);

struct op {
    char symbol;
    /* Higher binds tighter; '&' sits below '+', so "65535 & 4660 + 1" is 65535 & 4661, which is
       4661. */
    int precedence;
    binop_fn apply;
};

struct parser {
    const char *text;
    int pos;
    int error;
};

static long add(long a, long b) { return a + b; }
static long sub(long a, long b) { return a - b; }
static long mul(long a, long b) { return a * b; }
/* A zero divisor yields 0 instead of dividing. */
static long quot(long a, long b) { return b == 0 ? 0 : a / b; }
/* Both operands are masked as unsigned, so the result never exceeds 0xFFFF. */
static long mask(long a, long b) { return (long)((unsigned long)a & (unsigned long)b & 0xFFFFul); }

static const struct op ops[] = {
    { '+', 1, add }, { '-', 1, sub }, { '*', 2, mul }, { '/', 2, quot }, { '&', 0, mask },
};
static const int n_ops = sizeof(ops) / sizeof(ops[0]);

static long parse_expr(struct parser *p, int min_prec);

static void skip_blanks(struct parser *p)
{
    while (p->text[p->pos] == ' ')
        p->pos++;
}

static const struct op *find_op(char c)
{
    int i;
    for (i = 0; i < n_ops; i++)
        if (ops[i].symbol == c)
            return &ops[i];
    return NULL;
}

static long parse_primary(struct parser *p)
{
    long value = 0;
    /* Only one leading '-' is taken here; in "100 / 7 - -3" the second '-' is read as the sign of
       3, giving 14 - -3 = 17. */
    signed char sign = 1;
    skip_blanks(p);
    if (p->text[p->pos] == '-') {
        sign = -1;
        p->pos++;
        skip_blanks(p);
    }
    if (p->text[p->pos] == '(') {
        p->pos++;
        value = parse_expr(p, 0);
        skip_blanks(p);
        if (p->text[p->pos] != ')')
            p->error = 1;
        else
            p->pos++;
    } else if (p->text[p->pos] >= '0' && p->text[p->pos] <= '9') {
        while (p->text[p->pos] >= '0' && p->text[p->pos] <= '9')
            value = value * 10 + (p->text[p->pos++] - '0');
    } else {
        /* Anything else, including the end of text, marks an error and yields 0. */
        p->error = 1;
    }
    return sign * value;
}

static long parse_expr(struct parser *p,
                       int min_prec)  /* precedence climbing */
{
    long left = parse_primary(p);
    for (;;) {
        const struct op *op;
        skip_blanks(p);
        op = find_op(p->text[p->pos]);
        /* The right side is parsed one level above the operator, so equal levels group left; "1 +
           2 * 3" climbs into '*' and returns 7. */
        if (op == NULL || op->precedence < min_prec || p->error)
            return left;
        p->pos++;
        left = op->apply(left, parse_expr(p, op->precedence + 1));
    }
}

int evaluate(const char *text, long *result)
{
    struct parser p;
    p.text = text;
    p.pos = 0;
    p.error = 0;
    *result = parse_expr(&p, 0);
    skip_blanks(&p);
    /* Leftover text such as an unmatched ')' is an error as well; the returned flag, not *result,
       says whether the value is usable. */
    if (p.text[p.pos] != '\0')
        p.error = 1;
    return p.error;
}

static void run_all(const char *exprs[], int count, volatile int *failures)
{
    int i;
    for (i = 0; i < count; i++) {
        long value;
        if (evaluate(exprs[i], &value) != 0) {
            printf("%-22s error\n", exprs[i]);
            ++*failures;
        } else {
            printf("%-22s = %ld\n", exprs[i], value);
        }
    }
}

int main(int argc, char *argv[])
{
    static const char *exprs[] = {
        "1 + 2 * 3", "(1 + 2) * 3", "100 / 7 - -3", "2 * (3 + 4) * 5",
        "65535 & 4660 + 1", "1 +", "((2)", "42",
    };
    volatile int failures = 0;
    run_all(exprs, (int)(sizeof exprs / sizeof exprs[0]), &failures);
    printf("%d failures, %d args, line %d\n", failures, argc, __LINE__);
    /* Two fixtures, "1 +" and "((2)", fail, so the program exits with status 2. */
    return failures;
}
