/* A user's C program built against the installed libsablex: finds the SVG
 * format code among the output formats, converts INPUT to OUTPUT with it and
 * prints what the library reported. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <sablex/mrw.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t ended = PTHREAD_COND_INITIALIZER;
static int finished = 0;
static int page_count = 0;

/* Runs on the library's worker thread when the job ends. */
static void MRW_CALL on_done(int pages, void* user) {
    (void)user;
    pthread_mutex_lock(&lock);
    page_count = pages;
    finished = 1;
    pthread_cond_signal(&ended);
    pthread_mutex_unlock(&lock);
}

static int MRW_CALL on_format(int code, const char* extension,
                              const char* description, void* user) {
    (void)description;
    if (strcmp(extension, "svg") == 0) *(int*)user = code;
    return 1;
}

int main(int argc, char** argv) {
    int svg = 0;
    if (argc != 3) {
        fprintf(stderr, "usage: host INPUT OUTPUT\n");
        return 2;
    }
    mrwEnumOutputFormats(on_format, &svg);
    if (svg == 0) {
        fprintf(stderr, "host: the library lists no svg format\n");
        return 1;
    }
    if (mrwConvert(argv[1], argv[2], svg, on_done, NULL) != 0) {
        fprintf(stderr, "host: mrwConvert refused the job\n");
        return 1;
    }
    pthread_mutex_lock(&lock);
    while (!finished) pthread_cond_wait(&ended, &lock);
    pthread_mutex_unlock(&lock);
    printf("format %d pages %d error %d\n", svg, page_count, mrwLastError());
    return 0;
}
