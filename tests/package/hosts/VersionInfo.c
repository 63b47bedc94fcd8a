/*
 * Reads the version resource of each DLL named, as Windows' file properties
 * do (GetFileVersionInfo, VerQueryValue), and checks it against the
 * project's version:
 *
 *   version-info.exe VERSION PRODUCT FILE...
 *
 * For every file: the fixed file and product versions are VERSION.0, the
 * strings FileVersion and ProductVersion are VERSION, ProductName is PRODUCT,
 * OriginalFilename is the file's own name and FileDescription is not empty.
 * Exits 0 when all hold, 1 otherwise, with a line per finding.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static const char *stringValue(const void *block, const char *name) {
    char query[96];
    void *value = NULL;
    UINT length = 0;
    snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", name);
    if (!VerQueryValueA(block, query, &value, &length) || length == 0)
        return "";
    return (const char *)value;
}

static int checkString(const char *file, const void *block, const char *name, const char *want) {
    const char *have = stringValue(block, name);
    printf("%s: %s = \"%s\"\n", file, name, have);
    if (want != NULL ? strcmp(have, want) != 0 : have[0] == '\0') {
        printf("%s: %s should be \"%s\"\n", file, name, want != NULL ? want : "(not empty)");
        return 1;
    }
    return 0;
}

static int checkFile(const char *path, unsigned major, unsigned minor, unsigned patch,
                     const char *version, const char *product) {
    const char *name = strrchr(path, '\\');
    const char *slash = strrchr(path, '/');
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT fixedLength = 0;
    void *block;
    int failures = 0;

    if (slash != NULL && (name == NULL || slash > name))
        name = slash;
    name = name != NULL ? name + 1 : path;
    if (size == 0) {
        printf("%s: no version resource (error %lu)\n", path, GetLastError());
        return 1;
    }
    block = malloc(size);
    if (block == NULL || !GetFileVersionInfoA(path, 0, size, block)
        || !VerQueryValueA(block, "\\", (void **)&fixed, &fixedLength)
        || fixedLength < sizeof *fixed || fixed->dwSignature != 0xFEEF04BD) {
        printf("%s: unreadable version resource\n", path);
        free(block);
        return 1;
    }
    printf("%s: fixed file version %u.%u.%u.%u, product version %u.%u.%u.%u\n", name,
           (unsigned)HIWORD(fixed->dwFileVersionMS), (unsigned)LOWORD(fixed->dwFileVersionMS),
           (unsigned)HIWORD(fixed->dwFileVersionLS), (unsigned)LOWORD(fixed->dwFileVersionLS),
           (unsigned)HIWORD(fixed->dwProductVersionMS), (unsigned)LOWORD(fixed->dwProductVersionMS),
           (unsigned)HIWORD(fixed->dwProductVersionLS), (unsigned)LOWORD(fixed->dwProductVersionLS));
    if (fixed->dwFileVersionMS != ((DWORD)major << 16 | minor) || fixed->dwFileVersionLS != (DWORD)patch << 16
        || fixed->dwProductVersionMS != ((DWORD)major << 16 | minor)
        || fixed->dwProductVersionLS != (DWORD)patch << 16) {
        printf("%s: fixed versions should be %s.0\n", name, version);
        ++failures;
    }
    failures += checkString(name, block, "FileVersion", version);
    failures += checkString(name, block, "ProductVersion", version);
    failures += checkString(name, block, "ProductName", product);
    failures += checkString(name, block, "OriginalFilename", name);
    failures += checkString(name, block, "FileDescription", NULL);
    free(block);
    return failures;
}

int main(int argc, char **argv) {
    unsigned major = 0, minor = 0, patch = 0;
    int failures = 0;
    int i;
    if (argc < 4 || sscanf(argv[1], "%u.%u.%u", &major, &minor, &patch) != 3) {
        fprintf(stderr, "usage: version-info.exe MAJOR.MINOR.PATCH PRODUCT FILE...\n");
        return 2;
    }
    for (i = 3; i < argc; ++i)
        failures += checkFile(argv[i], major, minor, patch, argv[1], argv[2]);
    return failures == 0 ? 0 : 1;
}
