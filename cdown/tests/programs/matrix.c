/* Small matrix arithmetic over fixed 3x3 arrays: array parameters,
   functions returning double and a visitor passed as a function pointer. */
#include <stdio.h>

#define N 3

/* A matrix argument decays to double (*)[N], which C will not turn into the const form implicitly,
   hence the casts at the calls. */
typedef double matrix[N][N];

static const matrix identity = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };

void multiply(const double a[N][N], const double b[N][N], double out[N][N]);
double trace(const double m[N][N]);
void visit(const double m[N][N], void (*fn)(int index, double value, void *ctx), void *ctx);

void multiply(const double a[N][N], const double b[N][N], double out[N][N])
{
    int i, j, k;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            double sum = 0.0;
            for (k = 0; k < N; k++)
                sum += a[i][k] * b[k][j];
            /* Each sum is a[i][k] * b[k][j] over all k before out[i][j] is written. */
            out[i][j] = sum;
        }
}

double trace(const double m[N][N])
{
    double t = 0.0;
    int i;
    for (i = 0; i < N; i++)
        t += m[i][i];
    return t;
}

#ifdef USE_ROW_SUMS
static double weight(int row, int column) {
    return row + column;
}
#else
/* Without USE_ROW_SUMS the weight is row * 10 + column, so a[2][1] is 21. */
static double weight(int row, int column) {
    return row * 10.0 + column;
}
#endif

void visit(const double m[N][N], void (*fn)(int index, double value, void *ctx), void *ctx)
{
    int i;
    /* The flat index walks row by row: index 5 reads m[1][2]. */
    for (i = 0; i < N * N; i++)
        fn(i, m[i / N][i % N], ctx);
}

struct stats {
    double largest;
    int where;
};

static void track_largest(int index, double value, void *ctx)
{
    struct stats *s = (struct stats *)ctx;
    /* Index 0 always seeds the maximum, so the caller's starting largest never wins, even against
       negative entries. */
    if (index == 0 || value > s->largest) {
        s->largest = value;
        s->where = index;
    }
}

int main(void)
{
    matrix a, b, c;
    struct stats s;
    int i, j;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            a[i][j] = weight(i, j);
            b[i][j] = (i == j) ? 2.0 : 0.5;
        }
    multiply((const double (*)[N])a, (const double (*)[N])b, c);
    /* c serves as both input and output here. */
    multiply((const double (*)[N])c, identity, c);
    for (i = 0; i < N; i++)
        printf("%8.2f %8.2f %8.2f\n", c[i][0], c[i][1], c[i][2]);
    s.largest = 0.0;
    /* -1 marks that visit has not yet reported any element. */
    s.where = -1;
    visit((const double (*)[N])c, track_largest, &s);
    printf("trace %.2f largest %.2f at %d (line %d)\n", trace((const double (*)[N])c), s.largest, s.where,
           __LINE__);
    return 0;
}
