/* A program that does nothing: the start-up cost of a process. */
int main(void) { return 0; }
