// The program of a link check: it is built, never run.
int main()
{
    return 0;
}
