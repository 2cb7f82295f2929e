/* A generic ring-buffer queue of void * items with an iterator callback,
   used as a job scheduler with priorities kept in unsigned fields. */
#include <stdio.h>
#include <stdlib.h>

/* Items sit at (head + i) % capacity for i below length, head being the oldest; capacity is fixed
   at creation. */
struct queue {
    void **items;
    unsigned capacity;
    unsigned head;
    unsigned length;
};

struct job {
    const char *name;
    unsigned priority;
    int runs_left;
};

struct queue *queue_new(unsigned capacity);
int queue_push(struct queue *q, void *item);
void *queue_pop(struct queue *q);
void queue_each(const struct queue *q, void (*fn)(void *item, void *ctx), void *ctx);
void queue_free(struct queue *q);

struct queue *queue_new(unsigned capacity)
{
    struct queue *q = (struct queue *)malloc(sizeof *q);
    q->items = (void **)calloc(capacity, sizeof(void *));
    q->capacity = capacity;
    q->head = 0u;
    q->length = 0u;
    return q;
}

int queue_push(struct queue *q, void *item)
{
    /* A full queue refuses the item with -1 and leaves it unstored. */
    if (q->length == q->capacity)
        return -1;
    /* The free slot follows the newest item: capacity 3, head 2, length 1 gives (2 + 1) % 3 = 0. */
    q->items[(q->head + q->length++) % q->capacity] = item;
    return 0;
}

void *queue_pop(struct queue *q)
{
    void *item;
    if (q->length == 0u)
        return NULL;
    item = q->items[q->head];
    q->head = (q->head + 1u) % q->capacity;
    q->length--;
    return item;
}

void queue_each(const struct queue *q, void (*fn)(void *item, void *ctx), void *ctx)
{
    unsigned i;
    for (i = 0; i < q->length; i++)
        fn(q->items[(q->head + i) % q->capacity], ctx);
}

void queue_free(struct queue *q)
{
    free(q->items);
    free(q);
}

static void add_priority(void *item, void *ctx)
{
    /* ctx must point to an unsigned long total, to which each job's priority is added. */
    const struct job *j = (const struct job *)item;
    *(unsigned long *)ctx += j->priority;
}

int main(int argc,
         char **argv)
{
    static struct job jobs[] = {
        { "backup", 3u, 2 }, { "index", 1u, 1 }, { "mail", 7u, 3 }, { "report", 2u, 1 },
    };
    /* Capacity 3 leaves the fourth job, report, rejected, so the queued priorities total 3 + 1 + 7
       = 11. */
    struct queue *q = queue_new(3u);
    unsigned long total = 0ul;
    int i, rounds = 0, rejected = 0;
    void *item;

    for (i = 0; i < (int)(sizeof jobs / sizeof jobs[0]); i++)
        if (queue_push(q, &jobs[i]) != 0)
            rejected++;
    queue_each(q, add_priority, &total);
    printf("queued priority %lu, rejected %d, line %d\n", total, rejected, __LINE__);
    while ((item = queue_pop(q)) != NULL) {
        struct job *j = (struct job *)item;
        rounds++;
        printf("run %-6s (%u)\n", j->name, j->priority);
        /* A job goes back until its runs are spent; the pop freed a slot, so this push cannot be
           refused, and backup, index and mail run 2 + 1 + 3 = 6 times. */
        if (--j->runs_left > 0)
            queue_push(q, j);
    }
    queue_free(q);
    printf("%d rounds for %s with %d argument(s)\n", rounds, argc > 0 ? "cdown" : "?", argc);
    return rounds == 6 ? 0 : 1;
}
