/* Word frequencies of a built-in text: a hash table with unsigned
   arithmetic, sorted with qsort through const void * comparators. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>

#pragma pack(4)

#define TABLE_SIZE 64u
#define MAX_WORD 32

enum case_mode { KEEP_CASE, FOLD_CASE };

struct entry {
    char word[MAX_WORD];
    int count;
    struct entry *next;
};

static struct entry *table[TABLE_SIZE];
static int distinct = 0;

static unsigned long hash(const char *s);
static struct entry *lookup(const char *word, int create);
static int by_count(const void *a, const void *b);
int count_words(const char *text, enum case_mode mode);

static const char text[] =
    "The quick brown fox jumps over the lazy dog. The dog sleeps; the fox "
    "runs. A fox, a dog /* not a comment */ and \"const\" words: the end.";

static unsigned long hash(const char *s)
{
    unsigned long h = 2166136261ul;
    while (*s) {
        h ^= (unsigned char)*s++;
        h = (h * 16777619ul) & 0xFFFFFFFFul;
    }
    return h;
}

static struct entry *lookup(const char *word, int create) {
    unsigned slot = (unsigned)(hash(word) % TABLE_SIZE);
    struct entry *e;
    for (e = table[slot]; e != NULL; e = e->next)
        if (strcmp(e->word, word) == 0)
            return e;
    if (!create)
        return NULL;
    e = (struct entry *)malloc(sizeof *e);
    strcpy(e->word, word);
    e->count = 0;
    e->next = table[slot];
    table[slot] = e;
    distinct++;
    return e;
}

/* Most frequent first, then alphabetical. */
static int by_count(const void *a, const void *b)
{
    const struct entry *const *x = (const struct entry *const *)a;
    const struct entry *const *y = (const struct entry *const *)b;
    if ((*x)->count != (*y)->count)
        return (*y)->count - (*x)->count;
    return strcmp((*x)->word, (*y)->word);
}

int count_words(const char *text, enum case_mode mode)
{
    char word[MAX_WORD];
    int len = 0, total = 0;
    const char *p;
    for (p = text; ; p++) {
        if (isalpha((unsigned char)*p) || *p == '\'') {
            if (len < MAX_WORD - 1)
                word[len++] = mode == FOLD_CASE ? (char)tolower((unsigned char)*p) : *p;
        } else {
            if (len > 0) {
                word[len] = '\0';
                lookup(word, 1)->count++;
                total++;
                len = 0;
            }
            if (*p == '\0')
                break;
        }
    }
    return total;
}

int main(void)
{
    struct entry **all;
    unsigned i;
    int n = 0, total;
#if defined(SHOUTING)
    total = count_words(text, KEEP_CASE); {
#else
    total = count_words(text, FOLD_CASE); {
#endif
        printf("words %d distinct %d line %d\n", total, distinct, __LINE__);
    }
    all = (struct entry **)malloc(distinct * sizeof *all);
    for (i = 0; i < TABLE_SIZE; i++) {
        struct entry *e;
        for (e = table[i]; e; e = e->next)
            all[n++] = e;
    }
    qsort(all, n, sizeof *all, by_count);
    for (i = 0; i < 5u && (int)i < n; i++)
        printf("%-8s %d\n", all[i]->word, all[i]->count);
    printf("hash(fox) = %lu\n", hash("fox"));
    return lookup("fox", 0) != NULL ? 0 : 3;
}
